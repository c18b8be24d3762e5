// Size texts, partition tables and the disk list over small synthetic disks.
#include "TestSupport.h"

#include "session/DiskList.h"
#include "disk/SizeText.h"
#include "partitions/BootSector.h"
#include "partitions/PartitionTable.h"
#include "session/RawReader.h"

#include <gtest/gtest.h>

namespace {

void putU32(QByteArray &b, int off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = char((v >> (8 * i)) & 0xFF);
}
void putU64(QByteArray &b, int off, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[off + i] = char((v >> (8 * i)) & 0xFF);
}
void putEntry(QByteArray &disk, int sectorOffset, int slot, uint8_t type, uint32_t first, uint32_t count)
{
    const int e = sectorOffset + 446 + slot * 16;
    disk[e + 4] = char(type);
    putU32(disk, e + 8, first);
    putU32(disk, e + 12, count);
}
void sign(QByteArray &disk, int sectorOffset)
{
    disk[sectorOffset + 510] = char(0x55);
    disk[sectorOffset + 511] = char(0xAA);
}

struct Part {
    uint64_t start, count;
};
QList<Part> partsOf(const QByteArray &bytes)
{
    TempDisk disk(bytes);
    TestEngine e({disk.path()});
    openDevice(e.r, 0);
    QList<Part> out;
    for (const PartitionEntry &p : readPartitionTable(e.r, 0).partitions)
        out.append({p.startSector, p.sectorCount});
    return out;
}

bool operator==(const Part &a, const Part &b) { return a.start == b.start && a.count == b.count; }

} // namespace

TEST(SizeText, BoundariesOfEachUnit)
{
    struct Case { uint64_t value; const char *sectors; const char *bytes; };
    const Case cases[] = {
        {0, "0.00MB", "0B"},
        {1023, "0.50MB", "1023B"},
        {1024, "0.50MB", "1.00KB"},
        {0xFFFFF, "512.00MB", "1024.00KB"},
        {0x100000, "512.00MB", "1.00MB"},
        {2097151, "1024.00MB", "2.00MB"},
        {2097152, "1.00GB", "2.00MB"},
        {0x7FFFFFFF, "1024.00GB", "2.00GB"},
        {0x80000000, "1.00TB", "2.00GB"},
        {uint64_t(1) << 40, "512.00TB", "1.00TB"},
        {uint64_t(1) << 50, "524288.00TB", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SectorsToText(c.value), QString::fromUtf8(c.sectors)) << c.value;
        EXPECT_EQ(BytesToText(c.value), QString::fromUtf8(c.bytes)) << c.value;
    }
}

// The texts are formatted in integers; they must equal the two-decimal rounding of the quotient,
// halves rounded up (128 B = 0.125 KB gives "0.13KB").
TEST(SizeText, RoundsLikeTheDecimalQuotient)
{
    const auto reference = [](uint64_t value, int shift, const char *unit) {
        return QString::number(double(value) / double(uint64_t(1) << shift), 'f', 2) + QLatin1String(unit);
    };
    EXPECT_EQ(BytesToText(1024 + 128), QStringLiteral("1.13KB"));
    for (uint64_t b = 1024; b <= 0xFFFFF; b += 7)
        ASSERT_EQ(BytesToText(b), reference(b, 10, "KB")) << b;
    for (uint64_t step = 0; step < 200000; ++step) {
        const uint64_t mb = 0x100000 + step * 5347;
        ASSERT_EQ(BytesToText(mb), reference(mb, 20, "MB")) << mb;
        const uint64_t gb = (uint64_t(1) << 30) + step * 5368709;
        ASSERT_EQ(BytesToText(gb), reference(gb, 30, "GB")) << gb;
        const uint64_t sectors = step * 10737;
        ASSERT_EQ(SectorsToText(sectors), reference(sectors, sectors <= 0x1FFFFF ? 11 : 21, sectors <= 0x1FFFFF ? "MB" : "GB"))
            << sectors;
    }
}

TEST(PartitionTable, MbrWithExtendedChainKeepsTableOrder)
{
    QByteArray disk(512 * 400, '\0');
    putEntry(disk, 0, 0, 0x07, 10, 20);
    putEntry(disk, 0, 1, 0x0F, 100, 200); // extended: EBRs at 100, 150, 250
    putEntry(disk, 0, 2, 0x07, 300, 50);
    sign(disk, 0);
    putEntry(disk, 100 * 512, 0, 0x07, 5, 10);   // logical at 105
    putEntry(disk, 100 * 512, 1, 0x05, 50, 90);  // next EBR at base + 50
    putEntry(disk, 150 * 512, 0, 0x07, 7, 0);    // no logical here, link still followed
    putEntry(disk, 150 * 512, 1, 0x05, 150, 10);
    putEntry(disk, 250 * 512, 0, 0x07, 2, 30);   // logical at 252
    const QList<Part> expected = {{10, 20}, {105, 10}, {252, 30}, {300, 50}};
    EXPECT_EQ(partsOf(disk), expected);
}

TEST(PartitionTable, LoopingExtendedChainEnds)
{
    QByteArray disk(512 * 64, '\0');
    putEntry(disk, 0, 0, 0x05, 8, 50);
    sign(disk, 0);
    putEntry(disk, 8 * 512, 0, 0x07, 1, 4);
    putEntry(disk, 8 * 512, 1, 0x05, 0, 50); // links back to itself
    const QList<Part> expected = {{9, 4}};
    EXPECT_EQ(partsOf(disk), expected);
}

TEST(PartitionTable, GptReadsEveryEntryAndSkipsGaps)
{
    QByteArray disk(512 * 64, '\0');
    putEntry(disk, 0, 0, 0xEE, 1, 63);
    sign(disk, 0);
    auto gpt = [&](int index, uint64_t first, uint64_t last) {
        putU64(disk, 1024 + index * 128 + 32, first);
        putU64(disk, 1024 + index * 128 + 40, last);
    };
    gpt(0, 34, 65);      // entry 0 is a partition too
    gpt(1, 2048, 4095);
    gpt(3, 8192, 8192 + 99); // after an empty entry
    const QList<Part> expected = {{34, 32}, {2048, 2048}, {8192, 100}};
    EXPECT_EQ(partsOf(disk), expected);
}

TEST(PartitionTable, NoSignatureOrFailedReadGivesNothing)
{
    QByteArray disk(512 * 8, '\0');
    putEntry(disk, 0, 0, 0x07, 1, 5);
    EXPECT_TRUE(partsOf(disk).isEmpty()); // no 55 AA

    sign(disk, 0);
    TempDisk file(disk);
    TestEngine e({file.path()});
    e.platform.failRange(0, 512);
    openDevice(e.r, 0);
    const PartitionTable t = readPartitionTable(e.r, 0);
    EXPECT_FALSE(t.readable);
    EXPECT_TRUE(t.partitions.isEmpty());
}

TEST(BootSector, SignatureTests)
{
    uint8_t s[512] = {0xEB, 0x52, 0x90};
    s[510] = 0x55;
    s[511] = 0xAA;
    EXPECT_TRUE(isNtfsBootSector(s));
    EXPECT_TRUE(isJumpBootSector(s));
    EXPECT_FALSE(isFat32BootSector(s));
    s[1] = 0x58;
    EXPECT_TRUE(isFat32BootSector(s));
    s[1] = 0x76;
    EXPECT_TRUE(isExfatBootSector(s));
    s[511] = 0;
    EXPECT_FALSE(isExfatBootSector(s));
    EXPECT_FALSE(isJumpBootSector(s));
}

TEST(DiskList, LinesKeepTheirEntriesAndSkipSmallPartitions)
{
    QByteArray disk(512 * 40000, '\0');
    putEntry(disk, 0, 0, 0x07, 63, 16384);   // exactly 16384 sectors: no line
    putEntry(disk, 0, 1, 0x07, 16447, 16385); // listed
    sign(disk, 0);
    TempDisk file(disk);
    TestEngine e({file.path(), QStringLiteral("/nonexistent/disk.img")});
    refreshDiskList(e.r);
    ASSERT_EQ(e.r.session.partitions.size(), 2);
    ASSERT_EQ(e.r.session.listLines.size(), 2); // one partition line, one disk line
    EXPECT_EQ(e.r.session.listLines[0].partitionIndex, 1);
    EXPECT_EQ(e.r.session.listLines[0].text,
              QStringLiteral("disk0:    本地磁盘 8.00MB") + QString(151, QLatin1Char(' ')) + QStringLiteral("-16385"));
    EXPECT_EQ(e.r.session.listLines[0].text.right(10), QStringLiteral("    -16385"));
    EXPECT_EQ(e.r.session.listLines[1].text, QStringLiteral("物理盘0 ") + BytesToText(2 * 16065ull * 512));
    EXPECT_EQ(e.r.session.listLines[1].partitionIndex, -1);
    EXPECT_EQ(e.r.session.disks.size(), 1);
    EXPECT_EQ(e.r.session.disks[0].totalSectors, 2 * 16065ull);
    EXPECT_EQ(e.r.session.hDevice, kInvalidHandle);
    EXPECT_EQ(e.ui.statusTexts.last(), QStringLiteral("   刷新磁盘成功~!"));
}
