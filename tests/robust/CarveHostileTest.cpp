// Carving crafted disks: sizes that wrap or point past the disk, candidates that would read for
// ever, and allocation maps whose boot sector lies. The carve ends, goes only forwards, keeps its
// files on the disk, and a false claim hides nothing after it.
#include "CarveBytes.h"
#include "NtfsBuilder.h"
#include "RobustSupport.h"
#include "carve/FreeSpace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <zlib.h>

namespace {

void putBe32(QByteArray &b, qint64 at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        putU8(b, at + i, uint8_t(v >> (24 - 8 * i)));
}

void putBytes(QByteArray &b, qint64 at, const QByteArray &bytes) { b.replace(int(at), bytes.size(), bytes); }

QByteArray vint(uint64_t v)
{
    QByteArray out;
    do {
        const uint8_t low = v & 0x7F;
        v >>= 7;
        out += char(v ? low | 0x80 : low);
    } while (v);
    return out;
}

uint32_t crcOf(const QByteArray &b) { return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size()))); }

// A ZIP local entry at `at` whose ZIP64 compressed size is `compressed`.
void zip64Entry(QByteArray &d, qint64 at, uint64_t compressed)
{
    putU32(d, at, 0x04034b50);
    putU16(d, at + 4, 45);
    putU32(d, at + 18, 0xFFFFFFFF);
    putU32(d, at + 22, 0xFFFFFFFF);
    putU16(d, at + 26, 1);
    putU16(d, at + 28, 20);
    putU8(d, at + 30, 'a');
    putU16(d, at + 31, 1);
    putU16(d, at + 33, 16);
    putU64(d, at + 35, 0);
    putU64(d, at + 43, compressed);
}

// A RAR 5 archive at `at` whose first block carries `dataSize` bytes of data.
void rar5Block(QByteArray &d, qint64 at, uint64_t dataSize)
{
    putBytes(d, at, QByteArray("Rar!\x1A\x07\x01\x00", 8));
    const QByteArray body = vint(2) + vint(2) + vint(dataSize);
    const QByteArray head = vint(uint64_t(body.size())) + body;
    putU32(d, at + 8, crcOf(head));
    putBytes(d, at + 12, head);
}

struct Crafted {
    const char *name;
    std::function<void(QByteArray &)> write; // the crafted file at sector 1 of a 64 KiB disk
};

// Sizes chosen so that, added without a check, the walk lands back before the file's start.
const std::vector<Crafted> &wrappingFiles()
{
    static const std::vector<Crafted> files{
        {"ISO media box", [](QByteArray &d) { putIsoMediaStart(d, 512, 0 - uint64_t(528)); }},
        {"ZIP64 size", [](QByteArray &d) { zip64Entry(d, 512, 0 - uint64_t(563 - 256)); }},
        {"RAR 5 data size", [](QByteArray &d) { rar5Block(d, 512, 0 - uint64_t(537 - 256)); }},
    };
    return files;
}

void expectOnTheDisk(const CarveResult &r, uint64_t diskSize)
{
    for (const CarvedFile &f : r.files) {
        EXPECT_LE(f.size, diskSize - f.firstSector * 512) << "sector " << f.firstSector;
        for (const ByteRange &e : f.extents)
            EXPECT_TRUE(e.offset <= diskSize && e.length <= diskSize - e.offset) << "sector " << f.firstSector;
    }
}

TEST(CarveHostile, WrappingSizeEndsTheCarveOnceAndKeepsTheFileOnTheDisk)
{
    for (const Crafted &c : wrappingFiles()) {
        SCOPED_TRACE(c.name);
        QByteArray disk(64 * 1024, '\0');
        c.write(disk);
        putBytes(disk, 64 * 512, tinyGif());
        const CarveResult r = carveBytes(disk, 4096, 1000);
        ASSERT_FALSE(r.cancelled) << r.files.size() << " files: the carve went back and found them again";
        expectOnTheDisk(r, uint64_t(disk.size()));
        int atSectorOne = 0;
        for (const CarvedFile &f : r.files) {
            atSectorOne += f.firstSector == 1;
            if (f.firstSector == 1) {
                EXPECT_FALSE(f.complete);
            }
        }
        EXPECT_LE(atSectorOne, 1);
        const CarvedFile *gif = carvedAt(r, 64);
        ASSERT_NE(gif, nullptr);
        EXPECT_TRUE(gif->complete);
    }
}

// A header claiming a file larger than the disk: the claim is not a whole file, and the sound
// file after it is still found.
TEST(CarveHostile, SizeClaimedPastTheDiskEndHidesNothingAfterIt)
{
    const std::vector<Crafted> claims{
        {"SQLite",
         [](QByteArray &d) {
             putBytes(d, 0, QByteArray("SQLite format 3", 16));
             putBe32(d, 16, 0x10000101); // page size 4096, versions 1, 1
             putBe32(d, 20, 0x00402020);
             putBe32(d, 24, 7);          // change counter
             putBe32(d, 28, 0x00FFFFFF); // pages
             putBe32(d, 92, 7);          // "version valid for"
         }},
        {"BMP",
         [](QByteArray &d) {
             putBytes(d, 0, "BM");
             putU32(d, 2, 54 + 3000 * 1000);
             putU32(d, 10, 54);
             putU32(d, 14, 40);
             putU32(d, 18, 1000);
             putU32(d, 22, 1000);
             putU16(d, 26, 1);
             putU16(d, 28, 24);
         }},
        {"WAV",
         [](QByteArray &d) {
             putBytes(d, 0, "RIFF");
             putU32(d, 4, 0x7FFFFFF0);
             putBytes(d, 8, "WAVEfmt ");
             putU32(d, 16, 16);
         }},
        {"7z",
         [](QByteArray &d) {
             putBytes(d, 0, QByteArray("7z\xBC\xAF\x27\x1C\x00\x04", 8));
             putU64(d, 12, uint64_t(1) << 30);
             putU64(d, 20, 100);
             putU32(d, 8, crcOf(d.mid(12, 20)));
         }},
        {"MP4", [](QByteArray &d) { putIsoMediaStart(d, 0, uint64_t(1) << 33); }},
    };
    for (const Crafted &c : claims) {
        SCOPED_TRACE(c.name);
        QByteArray disk(256 * 1024, '\0');
        c.write(disk);
        putBytes(disk, 128 * 512, tinyGif());
        const CarveResult r = carveBytes(disk, 4096);
        expectOnTheDisk(r, uint64_t(disk.size()));
        if (const CarvedFile *claim = carvedAt(r, 0)) {
            EXPECT_FALSE(claim->complete);
        }
        const CarvedFile *gif = carvedAt(r, 128);
        ASSERT_NE(gif, nullptr) << "the claim hid the file after it";
        EXPECT_TRUE(gif->complete);
    }
}

// A ZIP entry whose data descriptor never comes, at the start of a disk whose reads are slow.
struct SlowZipDisk {
    uint64_t size = uint64_t(256) << 20;
    std::atomic<int> blockReads{0};
    CarveRequest request()
    {
        CarveRequest req;
        req.diskEnd = size;
        req.area = {{0, size}};
        req.blockSize = size_t(4) << 20;
        req.read = [this](uint64_t offset, void *buffer, size_t length) {
            std::memset(buffer, 0, length);
            if (offset == 0) {
                QByteArray head(64, '\0');
                putU32(head, 0, 0x04034b50);
                putU16(head, 4, 20);
                putU16(head, 6, 8); // sizes in a descriptor after the data
                putU16(head, 26, 1);
                putU8(head, 30, 'a');
                std::memcpy(buffer, head.constData(), std::min<size_t>(length, 64));
            }
            ++blockReads;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        };
        return req;
    }
};

TEST(CarveHostile, ALongCandidateSeesTheStop)
{
    SlowZipDisk disk;
    CarveRequest req = disk.request();
    req.progress = [](const CarveProgress &) { return false; };
    const CarveResult r = carveArea(req);
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(disk.blockReads.load(), 16) << "the whole disk was searched before the stop was seen";
}

TEST(CarveHostile, WorkPerCandidateIsCapped)
{
    SlowZipDisk disk;
    disk.size = uint64_t(64) << 20;
    CarveRequest req = disk.request();
    req.measureBudget = uint64_t(8) << 20;
    const CarveResult r = carveArea(req);
    EXPECT_FALSE(r.cancelled);
    // The candidate gave up after about 8 MiB; the scan itself reads each block once.
    EXPECT_LE(disk.blockReads.load(), 16 + 4);
    for (const CarvedFile &f : r.files)
        EXPECT_FALSE(f.complete);
}

CarveInput::ReadFn readOf(const QByteArray &disk)
{
    return [&disk](uint64_t offset, void *buffer, size_t length) {
        if (offset > uint64_t(disk.size()) || length > uint64_t(disk.size()) - offset)
            return false;
        std::memcpy(buffer, disk.constData() + offset, length);
        return true;
    };
}

// A PNG whose one extra chunk holds `dataBytes`: walking it (every CRC) takes more than locating it.
QByteArray pngWithChunk(int dataBytes)
{
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    const auto chunk = [&png](const char *type, const QByteArray &data) {
        QByteArray c(8, '\0');
        putBe32(c, 0, uint32_t(data.size()));
        c.replace(4, 4, type);
        c += data;
        c += QByteArray(4, '\0');
        putBe32(c, c.size() - 4, crcOf(c.mid(4, c.size() - 8)));
        png += c;
    };
    chunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13));
    chunk("zlOT", QByteArray(dataBytes, 'x'));
    chunk("IEND", {});
    return png;
}

// A ZIP entry whose sizes follow in a descriptor that never comes, in every sector of the disk's
// first quarter: each candidate would search the rest of the disk. A PNG lies at the end.
QByteArray zipInEverySector(int diskBytes)
{
    QByteArray disk(diskBytes, '\0');
    for (int at = 0; at < diskBytes / 4; at += 512) {
        putU32(disk, at, 0x04034b50);
        putU16(disk, at + 4, 20);
        putU16(disk, at + 6, 8);
        putU16(disk, at + 26, 1);
        putU8(disk, at + 30, 'a');
    }
    putBytes(disk, diskBytes - (128 << 10), pngWithChunk(64 << 10));
    return disk;
}

TEST(CarveHostile, TotalWorkGrowsWithTheDiskNotWithSectorsTimesBudget)
{
    constexpr uint64_t kBudget = uint64_t(1) << 20;
    for (const int mib : {4, 8}) {
        SCOPED_TRACE(mib);
        const QByteArray disk = zipInEverySector(mib << 20);
        CarveRequest req;
        req.diskEnd = uint64_t(disk.size());
        req.area = {{0, req.diskEnd}};
        req.blockSize = size_t(1) << 20;
        req.measureBudget = kBudget;
        req.read = readOf(disk);
        const CarveResult r = carveArea(req);
        // One candidate's budget of credit and one of overdraft, workPerByte for each byte, and a
        // locate budget for each sector.
        const uint64_t area = req.diskEnd;
        EXPECT_LE(r.measureWork, 2 * kBudget + req.workPerByte * area + area / 512 * CarveRequest::kLocateBudget);
        EXPECT_GT(r.candidatesCut, 0u);
        // Past the crafted part the scan earns work again: the file at the end is walked whole.
        const CarvedFile *png = carvedAt(r, (area - (128 << 10)) / 512);
        ASSERT_NE(png, nullptr);
        EXPECT_TRUE(png->complete);
        EXPECT_EQ(png->ext, "png");
    }
}

// ---------------------------------------------------------------- free space of a lying volume

// An NTFS volume of 256 one-sector clusters: $MFT at cluster 16, $Bitmap's data in the run
// `bitmapRuns` (its first 8 bytes set: clusters 0-63 in use), the boot sector claiming `totalSectors`.
QByteArray ntfsVolume(uint64_t totalSectors, const std::vector<ntfsb::RunSpec> &bitmapRuns)
{
    ntfsb::DiskImage d(256);
    d.put(0, ntfsb::bootSector(1, 16, totalSectors));
    d.put(16 + 6 * 2, ntfsb::RecordBuilder(6, 1).nonResident(0x80, ntfsb::runList(bitmapRuns), 32).end().onDisk());
    d.put(40, QByteArray(8, char(0xFF)));
    return d.bytes();
}

TEST(CarveFreeSpace, BootSectorClaimsBeyondTheVolumeReadNoFurtherThanItsBitmap)
{
    struct Case {
        const char *name;
        uint64_t totalSectors;
        std::vector<ntfsb::RunSpec> runs;
        uint64_t freeClusters; // of the 256 the volume can hold; 0: not known, the volume is carved whole
    };
    const std::vector<Case> cases{
        {"sound", 255, {{1, 40}}, 255 - 64},
        {"more clusters than the volume and its bitmap hold", 1000000, {{1, 40}}, 256 - 64},
        {"a bitmap run of 2^40 clusters", 255, {{uint64_t(1) << 40, 40}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray disk = ntfsVolume(c.totalSectors, c.runs);
        VolumeFreeSpace free;
        ASSERT_NO_THROW(free = volumeFreeSpace(readOf(disk), 0, 256));
        ASSERT_EQ(free.known, c.freeClusters > 0);
        uint64_t sum = 0;
        for (const ByteRange &r : free.ranges) {
            EXPECT_LE(r.end(), 256u * 512) << r.offset;
            sum += r.length;
        }
        EXPECT_EQ(sum, free.freeBytes);
        EXPECT_EQ(free.freeBytes, c.freeClusters * 512);
    }
}

TEST(CarveFreeSpace, FatOfTerabytesIsNeitherAllocatedNorTrusted)
{
    QByteArray disk(256 * 512, '\0');
    putBytes(disk, 0, QByteArray("\xEB\x58\x90", 3));
    putU16(disk, 11, 512);
    putU8(disk, 13, 1);
    putU16(disk, 14, 32);
    putU8(disk, 16, 1);
    putU32(disk, 32, 0xFFFFFFFF);
    putU32(disk, 36, 0x7FFFFFFF); // 1 TiB of FAT
    putU8(disk, 510, 0x55);
    putU8(disk, 511, 0xAA);
    VolumeFreeSpace free;
    ASSERT_NO_THROW(free = volumeFreeSpace(readOf(disk), 0, 256));
    EXPECT_FALSE(free.known);
}

} // namespace
