// LZNT1 units and compressed attributes: chunks (compressed, stored, short, damaged), and files of
// compressed, stored and sparse units read through their runs.
#include "Lznt1Compress.h"

#include "ntfs/Lznt1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> textBytes(size_t n, uint32_t seed)
{
    static const char *words[] = {"disk ", "record ", "cluster ", "文件 ", "volume\n", "0123456789 ", "a"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const std::string w = words[rng() % 7];
        v.insert(v.end(), w.begin(), w.end());
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> decompress(const std::vector<uint8_t> &in, size_t outSize, lznt1::UnitResult *result = nullptr)
{
    std::vector<uint8_t> out(outSize, 0xEE);
    const lznt1::UnitResult r = lznt1::decompressUnit(ByteView(in.data(), in.size()), out.data(), out.size());
    if (result)
        *result = r;
    return out;
}

TEST(Lznt1Unit, KnownChunkWithOverlappingCopy)
{
    // 'a' 'b' 'c' literals, then offset 3 length 9 (copies what it is writing): "abc" x 4
    const std::vector<uint8_t> in = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};
    lznt1::UnitResult r;
    const std::vector<uint8_t> out = decompress(in, 8192, &r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "abcabcabcabc");
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.end()), std::vector<uint8_t>(8192 - 12, 0));
}

TEST(Lznt1Unit, RoundTripsAcrossShapes)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        size_t unit;
    };
    std::vector<uint8_t> runs(65536);
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i] = uint8_t((i / 700) * 37); // long runs: matches of the longest length at every position
    const Case cases[] = {
        {"one byte", {0x42}, 65536},
        {"text, one chunk", textBytes(4096, 1), 65536},
        {"text, a whole unit", textBytes(65536, 2), 65536},
        {"text, partial last chunk", textBytes(10000, 3), 65536},
        {"random: stored chunks", randomBytes(12288, 4), 65536},
        {"zeros", std::vector<uint8_t>(65536, 0), 65536},
        {"long runs", runs, 65536},
        {"random then text", [] { auto v = randomBytes(5000, 5); auto t = textBytes(20000, 6); v.insert(v.end(), t.begin(), t.end()); return v; }(), 32768},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lznt1::UnitResult r;
        const std::vector<uint8_t> out = decompress(lznt1Compress(c.data), c.unit, &r);
        ASSERT_TRUE(r.ok);
        std::vector<uint8_t> want = c.data;
        want.resize(c.unit, 0);
        EXPECT_EQ(out, want);
    }
}

TEST(Lznt1Unit, ShortChunkIsPaddedAndZeroHeaderEnds)
{
    // chunk 1 gives 3 bytes (its 4096 end in zeros); chunk 2 starts at 4096; a zero header ends it
    std::vector<uint8_t> in = {0x02, 0x30, 'x', 'y', 'z', 0x02, 0x30, 'p', 'q', 'r', 0x00, 0x00, 0x02, 0x30, 'N', 'O', 'T'};
    lznt1::UnitResult r;
    const std::vector<uint8_t> out = decompress(in, 16384, &r);
    ASSERT_TRUE(r.ok);
    std::vector<uint8_t> want(16384, 0);
    want[0] = 'x', want[1] = 'y', want[2] = 'z';
    want[4096] = 'p', want[4097] = 'q', want[4098] = 'r';
    EXPECT_EQ(out, want);
}

TEST(Lznt1Unit, DamagedChunksZeroTheUnit)
{
    const std::vector<uint8_t> good = lznt1Compress(textBytes(8192, 7));
    const size_t secondChunk = size_t(good[0] | (good[1] & 0x0F) << 8) + 3;
    std::vector<uint8_t> storedWhole = {0xFF, 0x3F};
    storedWhole.resize(2 + 4096, 'x');
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        size_t unit;
        size_t damagedAt;
    };
    const Case cases[] = {
        {"back reference at the start", {0x02, 0xB0, 0x01, 0x00, 0x00}, 8192, 0},
        {"offset before the chunk", {0x04, 0xB0, 0x02, 'a', 0x00, 0x30}, 8192, 0},
        {"copy runs past 4096", {0x04, 0xB0, 0x02, 'a', 0xFF, 0x0F}, 8192, 0},
        {"literal after 4096 bytes", {0x04, 0xB0, 0x02, 'a', 0xFC, 0x0F, 'b'}, 8192, 0},
        {"second chunk longer than the bytes left", std::vector<uint8_t>(good.begin(), good.end() - 5), 8192, secondChunk},
        {"stored chunk longer than the unit", storedWhole, 2048, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lznt1::UnitResult r;
        const std::vector<uint8_t> out = decompress(c.in, c.unit, &r);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.damagedChunkOffset, c.damagedAt);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
    }
}

// A volume of 512-byte clusters in memory (a unit of 16 clusters holds two chunks).
struct MemoryVolume {
    static constexpr uint64_t kCluster = 512;
    std::map<int64_t, std::vector<uint8_t>> clusters;
    std::vector<int64_t> failing;
    int reads = 0;

    // Places `bytes` from cluster `lcn` on; returns the number of clusters used.
    uint64_t put(int64_t lcn, const std::vector<uint8_t> &bytes)
    {
        const uint64_t n = (bytes.size() + kCluster - 1) / kCluster;
        for (uint64_t i = 0; i < n; ++i) {
            std::vector<uint8_t> c(kCluster, 0);
            std::copy(bytes.begin() + long(i * kCluster), bytes.begin() + long(std::min<size_t>(bytes.size(), (i + 1) * kCluster)), c.begin());
            clusters[lcn + int64_t(i)] = c;
        }
        return n;
    }

    ClusterReader reader()
    {
        return [this](int64_t lcn, uint64_t count, uint8_t *out) {
            ++reads;
            for (uint64_t i = 0; i < count; ++i) {
                const int64_t c = lcn + int64_t(i);
                if (std::find(failing.begin(), failing.end(), c) != failing.end() || !clusters.count(c))
                    return false;
                std::copy(clusters[c].begin(), clusters[c].end(), out + i * kCluster);
            }
            return true;
        };
    }
};

struct Collected {
    std::vector<uint8_t> bytes;
    int holes = 0;
    DataSink sink(uint64_t stopAfter = ~uint64_t(0))
    {
        return [this, stopAfter](uint64_t offset, const uint8_t *data, size_t length) {
            EXPECT_EQ(offset, bytes.size());
            if (bytes.size() >= stopAfter)
                return false;
            if (!data)
                ++holes;
            bytes.insert(bytes.end(), length, 0);
            if (data)
                std::copy(data, data + length, bytes.end() - long(length));
            return true;
        };
    }
};

DataRun real(int64_t lcn, uint64_t n) { return DataRun{lcn, n, false}; }
DataRun hole(uint64_t n) { return DataRun{0, n, true}; }

// Unit 0 compressed (text in 3 clusters + 13 sparse), unit 1 stored (random, 16 clusters in two
// fragments), unit 2 sparse, unit 3 compressed and the file ends inside it.
struct FourUnitFile {
    static constexpr uint64_t kUnit = 16 * MemoryVolume::kCluster;
    MemoryVolume volume;
    CompressedData data;
    std::vector<uint8_t> expected;

    FourUnitFile()
    {
        const std::vector<uint8_t> text0 = textBytes(kUnit, 10);
        const std::vector<uint8_t> random1 = randomBytes(kUnit, 11);
        const std::vector<uint8_t> text3 = textBytes(3000, 12);
        const uint64_t c0 = volume.put(100, lznt1Compress(text0));
        volume.put(200, std::vector<uint8_t>(random1.begin(), random1.begin() + 5 * 512));
        volume.put(300, std::vector<uint8_t>(random1.begin() + 5 * 512, random1.end()));
        const uint64_t c3 = volume.put(400, lznt1Compress(text3));
        data.runs = {real(100, c0), hole(16 - c0), real(200, 5), real(300, 11), hole(16), real(400, c3), hole(16 - c3)};
        data.clusterSize = MemoryVolume::kCluster;
        data.unitShift = 4;
        data.dataSize = 3 * kUnit + text3.size();
        data.initializedSize = data.dataSize;
        expected = text0;
        expected.insert(expected.end(), random1.begin(), random1.end());
        expected.insert(expected.end(), kUnit, 0);
        expected.insert(expected.end(), text3.begin(), text3.end());
    }
};

TEST(CompressedData, CompressedStoredSparseAndPartialUnits)
{
    FourUnitFile f;
    Collected got;
    const CompressedReadResult r = readCompressedData(f.data, f.volume.reader(), got.sink());
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.delivered, f.data.dataSize);
    EXPECT_EQ(got.holes, 1);
    EXPECT_EQ(got.bytes, f.expected);
}

TEST(CompressedData, FailuresBecomeCountedZeros)
{
    struct Case {
        const char *what;
        std::vector<int64_t> failing;        // clusters the reader cannot read
        int64_t damageCluster;               // a cluster whose first chunk header gets a bad length
        std::vector<UnreadableRange> ranges; // expected
    };
    const uint64_t u = FourUnitFile::kUnit;
    const Case cases[] = {
        {"cluster of a compressed unit unreadable", {101}, -1, {{0, u, 100, false}}},
        {"cluster of a stored unit unreadable", {300}, -1, {{u + 5 * 512, 11 * 512, 300, false}}},
        {"damaged chunk in the last unit", {}, 400, {{3 * u, 3000, 400, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FourUnitFile f;
        f.volume.failing = c.failing;
        if (c.damageCluster >= 0)
            f.volume.clusters[c.damageCluster][1] = 0xBF; // payload of 4000 bytes: past the stored bytes
        Collected got;
        const CompressedReadResult r = readCompressedData(f.data, f.volume.reader(), got.sink());
        EXPECT_FALSE(r.complete());
        EXPECT_EQ(r.delivered, f.data.dataSize);
        ASSERT_EQ(r.unreadable.size(), c.ranges.size());
        uint64_t total = 0;
        std::vector<uint8_t> want = f.expected;
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            const UnreadableRange &a = r.unreadable[i], &b = c.ranges[i];
            EXPECT_EQ(a.fileOffset, b.fileOffset);
            EXPECT_EQ(a.length, b.length);
            EXPECT_EQ(a.lcn, b.lcn);
            EXPECT_EQ(a.damagedChunk, b.damagedChunk);
            total += b.length;
            std::fill(want.begin() + long(b.fileOffset), want.begin() + long(b.fileOffset + b.length), 0);
        }
        EXPECT_EQ(r.unreadableBytes, total);
        EXPECT_EQ(got.bytes, want);
    }
}

TEST(CompressedData, InitializedSizeRunEndAndStop)
{
    const uint64_t u = FourUnitFile::kUnit;
    {
        SCOPED_TRACE("initialized size inside the stored unit: zeros after it, nothing unreadable");
        FourUnitFile f;
        f.data.initializedSize = u + 1000;
        Collected got;
        const CompressedReadResult r = readCompressedData(f.data, f.volume.reader(), got.sink());
        EXPECT_TRUE(r.complete());
        std::vector<uint8_t> want = f.expected;
        std::fill(want.begin() + long(u + 1000), want.end(), 0);
        EXPECT_EQ(got.bytes, want);
    }
    {
        SCOPED_TRACE("data size past the runs: the rest is undescribed, not invented");
        FourUnitFile f;
        f.data.dataSize = 100 * u;
        f.data.initializedSize = f.data.dataSize;
        Collected got;
        const CompressedReadResult r = readCompressedData(f.data, f.volume.reader(), got.sink());
        EXPECT_EQ(r.delivered, 4 * u);
        EXPECT_EQ(r.undescribedBytes, 96 * u);
        EXPECT_FALSE(r.complete());
    }
    {
        SCOPED_TRACE("the sink stops the read after the first unit");
        FourUnitFile f;
        Collected got;
        const CompressedReadResult r = readCompressedData(f.data, f.volume.reader(), got.sink(1));
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.delivered, u);
        EXPECT_FALSE(r.complete());
    }
    {
        SCOPED_TRACE("a unit shift no volume uses reads nothing");
        FourUnitFile f;
        f.data.unitShift = 40;
        Collected got;
        const CompressedReadResult r = readCompressedData(f.data, f.volume.reader(), got.sink());
        EXPECT_EQ(r.delivered, 0u);
        EXPECT_EQ(r.undescribedBytes, f.data.dataSize);
        EXPECT_EQ(f.volume.reads, 0);
    }
}

} // namespace
