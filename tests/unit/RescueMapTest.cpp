// The ddrescue mapfile: blocks split and joined as statuses change, written and read back, and
// maps written by other tools read as they are; malformed ones refused with the line.
#include "platform/images/RescueMap.h"

#include <gtest/gtest.h>

namespace {

std::string shape(const RescueMap &map)
{
    std::string s;
    for (const MapBlock &b : map.blocks())
        s += std::to_string(b.pos) + ":" + std::to_string(b.size) + b.status + " ";
    return s;
}

} // namespace

TEST(RescueMap, StatusChangesSplitAndJoinBlocks)
{
    RescueMap map(1000);
    const struct {
        uint64_t pos, length;
        char status;
        const char *blocks;
    } kSteps[] = {
        {100, 100, '+', "0:100? 100:100+ 200:800? "},
        {200, 50, '+', "0:100? 100:150+ 250:750? "},
        {0, 100, '+', "0:250+ 250:750? "},
        {240, 20, '*', "0:240+ 240:20* 260:740? "},
        {900, 500, '-', "0:240+ 240:20* 260:640? 900:100- "},
        {0, 1000, '/', "0:1000/ "},
    };
    for (const auto &s : kSteps) {
        map.set(s.pos, s.length, s.status);
        EXPECT_EQ(shape(map), s.blocks);
    }
    EXPECT_EQ(map.bytesWith('/'), 1000u);
    EXPECT_EQ(map.bytesWith('?'), 0u);
}

TEST(RescueMap, WrittenAndReadBackAndOtherToolsMapsRead)
{
    RescueMap map(0x40000);
    map.set(0x1000, 0x200, '-');
    map.set(0x3000, 0x1000, '+');
    map.currentPos = 0x3000;
    map.currentStatus = '-'; // retrying bad sectors, pass 2
    map.currentPass = 2;
    map.scrapeFailures = 7;
    map.retryPasses = 1;
    RescueMap back;
    QString error;
    ASSERT_TRUE(RescueMap::parse(map.text(), 0x40000, back, error)) << error.toStdString();
    EXPECT_EQ(back.blocks(), map.blocks());
    EXPECT_EQ(back.text(), map.text());
    EXPECT_EQ(back.currentPass, 2);
    EXPECT_EQ(back.retryPasses, 1);

    const QByteArray other = "# Mapfile. Created by GNU ddrescue version 1.27\n"
                             "# current_pos  current_status\n"
                             "0x00100000     +\n"
                             "#      pos        size  status\n"
                             "0x00000000  0x000FFE00  +\n"
                             "1048064  512  -\n";
    ASSERT_TRUE(RescueMap::parse(other, 0, back, error)) << error.toStdString();
    EXPECT_EQ(back.size(), 0x100000u);
    EXPECT_EQ(back.statusAt(0x100000 - 1), '-');
    EXPECT_EQ(back.currentStatus, '+');
}

TEST(RescueMap, MalformedMapsAreRefusedWithTheirLine)
{
    const struct {
        QByteArray text;
        uint64_t size;
        const char *error;
    } kCases[] = {
        {"0x0 ?\n0x0 0x100 +\n0x200 0x100 +\n", 0, "line 3: blocks must follow"},
        {"0x0 ?\n0x0 0x100 x\n", 0, "line 2: not a block line"},
        {"0x0 ?\n0x0 0x100 +\n", 0x200, "covers 256 bytes, the disk has 512"},
        {"garbage\n", 0, "line 1: not a status line"},
        {"# only comments\n", 0, "no blocks"},
    };
    for (const auto &c : kCases) {
        RescueMap map;
        QString error;
        EXPECT_FALSE(RescueMap::parse(c.text, c.size, map, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}
