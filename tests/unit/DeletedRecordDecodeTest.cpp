// The deleted scan finds a record's standard information, attribute list, first name and first
// data in one walk; each search must end where the cursor preset it is named after ends.
#include "deleted/DeletedRecordScan.h"
#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"

#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>

namespace {

struct Header {
    uint32_t type;
    uint32_t length;
};

// A record of `bytes` bytes whose attribute headers (type and length only) follow each other
// from `first`; what would not fit is left out.
std::vector<uint8_t> recordWith(size_t bytes, int first, const std::vector<Header> &headers)
{
    std::vector<uint8_t> rec(bytes, 0);
    rec[0x14] = uint8_t(first);
    rec[0x15] = uint8_t(first >> 8);
    int64_t pos = first;
    for (const Header &h : headers) {
        if (pos < 0 || pos + 4 > int64_t(bytes))
            break;
        std::memcpy(&rec[size_t(pos)], &h.type, 4);
        if (pos + 8 <= int64_t(bytes))
            std::memcpy(&rec[size_t(pos) + 4], &h.length, 4);
        pos += h.length;
    }
    return rec;
}

// What the four walks of the cursor presets find, one walk each.
DeletedScanAttributes foundByCursors(const ByteView &rec, int first)
{
    DeletedScanAttributes found;
    found.standardInformation = findWithCursor(rec, {attrStandardInformation}, cursor::kWholeRecord, first);
    found.attributeList = findAttribute(rec, first, {attrAttributeList}, cursor::kDeletedList);
    AttributeCursor name(rec, cursor::kDeletedName, first);
    while (name.next())
        if (name.type() != attrStandardInformation && name.type() != attrAttributeList) {
            found.fileName = name.type() == attrFileName ? name.position() : -1;
            break;
        }
    found.data = findWithCursor(rec, {attrData}, cursor::kMftData, first);
    return found;
}

std::string describe(const DeletedScanAttributes &f)
{
    return "si " + std::to_string(f.standardInformation) + ", list " + std::to_string(f.attributeList) + ", name " +
           std::to_string(f.fileName) + ", data " + std::to_string(f.data);
}

} // namespace

TEST(DeletedRecordDecode, OneWalkFindsWhatEachPresetFinds)
{
    constexpr uint32_t kEnd = 0xFFFFFFFF;
    const struct {
        const char *name;
        size_t bytes;
        int first;
        std::vector<Header> headers;
        DeletedScanAttributes expected;
    } cases[] = {
        {"a plain file", 1024, 0x38, {{0x10, 0x60}, {0x30, 0x68}, {0x80, 0x18}, {kEnd, 0}}, {0x38, -1, 0x98, 0x100}},
        {"a list after the first attribute", 1024, 0x38, {{0x10, 0x60}, {0x20, 0x20}, {0x30, 0x68}, {kEnd, 0}},
         {0x38, 0x98, 0xB8, -1}},
        {"a list as the first attribute is not looked at", 1024, 0x38, {{0x20, 0x20}, {0x30, 0x68}, {kEnd, 0}},
         {-1, -1, 0x58, -1}},
        {"the name only first among the standard information and lists", 1024, 0x38,
         {{0x10, 0x60}, {0x40, 0x18}, {0x30, 0x68}, {0x80, 0x18}, {kEnd, 0}}, {0x38, -1, -1, 0x118}},
        {"types by their low 16 bits for the name and the data", 1024, 0x38,
         {{0x10010, 0x60}, {0x10030, 0x68}, {0x20080, 0x18}, {kEnd, 0}}, {-1, -1, 0x98, 0x100}},
        {"an end marker by its low 16 bits ends only those walks", 1024, 0x38,
         {{0x10, 0x60}, {0x1234FFFF, 0x18}, {0x20, 0x20}, {0x80, 0x18}, {kEnd, 0}}, {0x38, 0xB0, -1, -1}},
        {"a zero length ends every walk after its attribute", 1024, 0x38, {{0x10, 0x60}, {0x20, 0}},
         {0x38, 0x98, -1, -1}},
        {"a list at 1000 is past its walk's end, data at 1016 is not", 1024, 0x38,
         {{0x10, 0x60}, {0x40, 1000 - 0x98}, {0x20, 0x10}, {0x80, 0x8}, {kEnd, 0}}, {0x38, -1, -1, 1016}},
        {"a list right at 999 and data right at 1020 are found", 1024, 0x38,
         {{0x10, 0x60}, {0x40, 999 - 0x98}, {0x20, 1020 - 999}, {0x80, 4}}, {0x38, 999, -1, 1020}},
        {"data at 1024 - 3 is past the record", 1024, 0x38, {{0x10, 0x60}, {0x40, 1021 - 0x98}, {0x80, 0x8}},
         {0x38, -1, -1, -1}},
        {"a first attribute at 1000 is seen by all but the list", 1024, 1000, {{0x10, 0x10}, {0x80, 0x8}},
         {1000, -1, -1, 1016}},
        {"a 4096-byte record moves the limits", 4096, 0x38,
         {{0x10, 0x60}, {0x40, 3500 - 0x98}, {0x20, 0x10}, {0x30, 0x10}, {0x80, 0x8}, {kEnd, 0}},
         {0x38, 3500, -1, 3532}},
        {"a length beyond the record", 1024, 0x38, {{0x10, 0xFFFFFFF0}}, {0x38, -1, -1, -1}},
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> bytes = recordWith(c.bytes, c.first, c.headers);
        const ByteView rec(bytes.data(), bytes.size());
        const DeletedScanAttributes found = findDeletedScanAttributes(rec, c.first);
        EXPECT_EQ(describe(found), describe(c.expected)) << c.name;
        EXPECT_EQ(describe(found), describe(foundByCursors(rec, c.first))) << c.name;
    }
}

TEST(DeletedRecordDecode, OneWalkAgreesWithThePresetsOnRandomChains)
{
    // Types the walks tell apart, lengths that end, overrun or cross the limits, starts near them.
    const uint32_t types[] = {0x10, 0x20, 0x30, 0x80, 0x40, 0x90, 0xFFFFFFFF, 0x1234FFFF, 0xFFFF,
                              0x10010, 0x10020, 0x10030, 0x10080, 0};
    const uint32_t oddLengths[] = {0, 1, 3, 0xFFFFFFF8, 0x80000000};
    const int starts[] = {0x38, 0x30, 0, 990, 999, 1000, 1016, 1020, 1021, 1024, 3000, 4090};
    std::mt19937 random(22);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const size_t bytes = random() % 4 == 0 ? 4096 : 1024;
        const int first = random() % 3 == 0 ? starts[random() % (sizeof starts / sizeof *starts)]
                                             : int(0x38 + 8 * (random() % 16));
        std::vector<Header> headers;
        const int count = 1 + int(random() % 12);
        for (int k = 0; k < count; ++k) {
            const uint32_t type = types[random() % (sizeof types / sizeof *types)];
            const unsigned kind = random() % 10;
            const uint32_t length = kind == 0   ? oddLengths[random() % (sizeof oddLengths / sizeof *oddLengths)]
                                    : kind <= 2 ? uint32_t(1 + random() % 64) // lands on any byte, limits included
                                                : uint32_t(8 * (1 + random() % (bytes == 4096 ? 120 : 40)));
            headers.push_back({type, length});
        }
        const std::vector<uint8_t> rec = recordWith(bytes, first, headers);
        const ByteView view(rec.data(), rec.size());
        const std::string expected = describe(foundByCursors(view, first));
        const std::string found = describe(findDeletedScanAttributes(view, first));
        ASSERT_EQ(found, expected) << "chain " << i << " from " << first;
        ++compared;
    }
    EXPECT_EQ(compared, 20000);
}
