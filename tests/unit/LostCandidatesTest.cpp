// Candidate tests on single sectors, gaps between listed partitions, batched sector reading.
#include "LostDisk.h"

#include "session/RawReader.h"
#include "lost/LostPartitionSearch.h"
#include "lost/LostPartitionSearchCandidates.h"
#include "lost/LostPartitionSearchReader.h"

#include <gtest/gtest.h>

namespace {
QByteArray firstSector(const QByteArray &record) { return record.left(512); }
const uint8_t *bytes(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }
} // namespace

TEST(LostCandidates, FileRecordSectorNeedsSignatureAndSequenceAtSectorEnd)
{
    struct Case {
        const char *name;
        int offset;   // byte to change, -1 none
        char value;
        bool isRecord;
    } cases[] = {
        {"sound record", -1, 0, true},
        {"signature FILX", 3, 'X', false},
        {"byte 510 differs from 48", 510, 0x07, false},
        {"byte 511 differs from 49", 511, 0x07, false},
    };
    for (const Case &c : cases) {
        QByteArray s = firstSector(mftRecord(7, 0, 1));
        if (c.offset >= 0)
            s[c.offset] = c.value;
        EXPECT_EQ(isFileRecordSector(bytes(s)), c.isRecord) << c.name;
        EXPECT_EQ(isFileRecordNumbered(bytes(s), 7), c.isRecord) << c.name;
        EXPECT_FALSE(isFileRecordNumbered(bytes(s), 0)) << c.name;
    }
}

TEST(LostCandidates, BootFieldsReadTotalAs64Or48Bits)
{
    const QByteArray boot = ntfsBootSector(8, 0x0123456789ABCDEFull, 0x1122334455667788ull);
    const NtfsBootFields full = readNtfsBootFields(bytes(boot), false);
    const NtfsBootFields low = readNtfsBootFields(bytes(boot), true);
    EXPECT_EQ(full.sectorsPerCluster, 8u);
    EXPECT_EQ(full.totalSectors, 0x0123456789ABCDEFull);
    EXPECT_EQ(low.totalSectors, 0x456789ABCDEFull);
    EXPECT_EQ(full.mftCluster, 0x55667788u);
    EXPECT_EQ(full.mftOffset(), 8ull * 0x55667788u);
}

TEST(LostCandidates, SectorBelowRefusesToGoBeforeSectorZero)
{
    uint64_t out = 99;
    EXPECT_TRUE(sectorBelow(10, 10, out));
    EXPECT_EQ(out, 0u);
    EXPECT_FALSE(sectorBelow(10, 11, out));
    EXPECT_FALSE(sectorBelow(0, UINT64_MAX, out));
}

TEST(LostCandidates, AcceptCandidateRejectsListedAndFoundStarts)
{
    SparseImage image(4000);
    image.put(1000, mftRecord(0, 0, 16));
    LostEngine e(image.path());
    EXPECT_TRUE(acceptCandidate(e.r, 500, 1000));
    EXPECT_FALSE(acceptCandidate(e.r, 500, 1002)) << "no record 0 there";
    PartitionEntry listed;
    listed.startSector = 500;
    e.r.knownPartitions.append(listed);
    EXPECT_FALSE(acceptCandidate(e.r, 500, 1000));
    e.r.knownPartitions.clear();
    VolumeRunSet found;
    found.partitionStart = 500;
    e.r.volumeRunSets.append(found);
    EXPECT_FALSE(acceptCandidate(e.r, 500, 1000));
}

TEST(LostFreeRanges, GapsAroundListedPartitions)
{
    constexpr uint64_t G = lost_search::kSmallestGap;
    constexpr uint64_t D = 100000000;
    auto part = [](uint64_t start, uint64_t count) {
        PartitionEntry p;
        p.startSector = start;
        p.sectorCount = count;
        return p;
    };
    struct Case {
        const char *name;
        QList<PartitionEntry> known;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
    } cases[] = {
        {"no partition: the whole disk", {}, {{0, D}}},
        {"small gaps only", {part(2048, G), part(G + 2048 + G, 1000)}, {{G + 2048 + G + 1000, D}}},
        {"gap before the first", {part(G + 1, 1000)}, {{0, G}, {G + 1001, D}}},
        {"gap between two", {part(2048, 1000), part(3048 + G + 1, D - 3048 - G - 1)}, {{3048, 3048 + G}}},
        {"overlapping pair leaves no gap", {part(2048, 50000000), part(40000000, 60000000)}, {}},
        {"a nested partition does not open a gap inside its container",
         {part(2048, 90000000), part(3000, 1000), part(95000000, 5000000)},
         {}},
        {"last partition beyond the geometric end", {part(2048, D + 5000)}, {}},
    };
    for (const Case &c : cases) {
        const QList<FreeRange> got = freeRanges(c.known, D);
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (const FreeRange &f : got)
            ranges.push_back({f.firstSector, f.lastSector});
        EXPECT_EQ(ranges, c.ranges) << c.name;
    }
}

TEST(LostSectorReader, GivesTheBytesOfOneReadPerSector)
{
    // 700 sectors of distinct bytes, a file end inside a sector, a failing range mid-way.
    QByteArray disk;
    for (int s = 0; s < 700; ++s)
        disk.append(QByteArray(512, char(s % 251 + 1)));
    disk.append(QByteArray(100, 'x'));
    TempDisk file(disk);
    TestEngine e({file.path()});
    ASSERT_TRUE(openDevice(e.r, 0));
    e.platform.failRange(300 * 512 + 7, 3 * 512);
    EXPECT_EQ(findReadableEnd(e.r, 0), 700u);
    EXPECT_EQ(findReadableEnd(e.r, 650), 700u);
    EXPECT_EQ(findReadableEnd(e.r, 900), 900u);
    for (uint32_t block : {1u, 64u, 2048u}) {
        BatchedSectorReader reader(e.r, findReadableEnd(e.r, 0), block);
        uint8_t expected[512];
        // Forward, then backward from past the end, as the passes read.
        for (uint64_t s = 0; s < 760; ++s) {
            ReadDisk512(e.r, s * 512, expected);
            ASSERT_EQ(memcmp(reader.sector(s), expected, 512), 0) << "block " << block << " sector " << s;
        }
        for (uint64_t s = 760; s-- > 0;) {
            ReadDisk512(e.r, s * 512, expected);
            ASSERT_EQ(memcmp(reader.sector(s), expected, 512), 0) << "block " << block << " sector " << s;
        }
    }
}
