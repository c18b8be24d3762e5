#include "carve/FreeSpace.h"

#include "fat/FatBootSector.h"
#include "ntfs/BootSector.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "partitions/BootSector.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kBitmapRecord = 6;
constexpr uint32_t kDataType = 0x80, kEndType = 0xFFFFFFFF;
constexpr uint64_t kSector = 512;
// The allocation map is read this much at a time: its size on the disk never sizes a buffer.
constexpr uint64_t kChunk = uint64_t(1) << 20;
// Free ranges kept at most (64 MiB of them); a volume more broken up than that is carved whole.
constexpr size_t kMaxRanges = size_t(1) << 22;

uint64_t roundUpToSector(uint64_t v) { return (v + kSector - 1) / kSector * kSector; }

// The free clusters of a volume, told in cluster order, gathered into disk byte ranges.
class FreeRuns {
public:
    FreeRuns(uint64_t base, uint64_t clusterBytes) : base_(base), clusterBytes_(clusterBytes) {}

    void cluster(uint64_t c, bool isFree)
    {
        if (isFree) {
            if (runLength_ == 0)
                runStart_ = c;
            ++runLength_;
        } else {
            flush();
        }
    }

    // The ranges found; unknown when there were too many to keep.
    VolumeFreeSpace finish()
    {
        flush();
        if (tooMany_)
            return {};
        out_.known = true;
        return std::move(out_);
    }

private:
    void flush()
    {
        if (runLength_ == 0)
            return;
        const uint64_t offset = base_ + runStart_ * clusterBytes_, length = runLength_ * clusterBytes_;
        runLength_ = 0;
        if (!out_.ranges.empty() && out_.ranges.back().end() == offset)
            out_.ranges.back().length += length;
        else if (out_.ranges.size() < kMaxRanges)
            out_.ranges.push_back({offset, length});
        else
            tooMany_ = true;
        out_.freeBytes += length;
    }

    VolumeFreeSpace out_;
    uint64_t base_, clusterBytes_;
    uint64_t runStart_ = 0, runLength_ = 0;
    bool tooMany_ = false;
};

// Reads `length` bytes at `offset` a chunk at a time into `take(bytes, n)`; false when a read fails.
template <typename Take>
bool readInChunks(const CarveInput::ReadFn &read, uint64_t offset, uint64_t length, std::vector<uint8_t> &buffer,
                  Take take)
{
    buffer.resize(size_t(std::min(kChunk, length)));
    for (uint64_t done = 0; done < length;) {
        const size_t n = size_t(std::min<uint64_t>(buffer.size(), length - done));
        if (!read(offset + done, buffer.data(), n))
            return false;
        take(buffer.data(), n);
        done += n;
    }
    return true;
}

// NTFS: the clear bits of $Bitmap (record 6, in the first run of the $MFT), for the clusters the
// boot sector claims as far as the partition holds them.
VolumeFreeSpace ntfsFreeSpace(const CarveInput::ReadFn &read, uint64_t start, uint64_t sectorCount, const NtfsGeometry &boot)
{
    const uint64_t spc = boot.sectorsPerCluster;
    const uint64_t clusterBytes = boot.clusterBytes();
    if (boot.bytesPerSector != kSector || spc == 0)
        return {};
    const uint64_t clusters = std::min(boot.totalSectors, sectorCount) / spc;
    const uint64_t mftCluster = boot.mftCluster;
    MftRecordImage rec;
    rec.size = isSupportedRecordSize(boot.mftRecordBytes) ? boot.mftRecordBytes : uint32_t(kMftRecordSize);
    if (mftCluster >= clusters)
        return {};
    const uint64_t volume = start * kSector;
    const uint64_t recordAt = volume + mftCluster * clusterBytes + uint64_t(kBitmapRecord) * rec.size;
    if (!read(recordAt, rec.bytes.data(), rec.size) || !passesFullCheck(rec.view()))
        return {};
    applyUpdateSequence(rec.bytes.data(), rec.size, UpdateSequenceKind::MftRecord);
    const ByteView v = rec.view();
    size_t pos = v.u16(0x14);
    for (int i = 0; i < 64 && v.has(pos, 16); ++i) {
        const uint32_t type = v.u32(pos), length = v.u32(pos + 4);
        if (type == kEndType || length < 16)
            break;
        if (type != kDataType || v.u8(pos + 8) == 0 || v.u8(pos + 9) != 0) {
            pos += length;
            continue;
        }
        const uint64_t needed = (clusters + 7) / 8;
        if (v.u64(pos + 0x30) < needed) // the bitmap does not cover the clusters
            return {};
        FreeRuns free(volume, clusterBytes);
        std::vector<uint8_t> buffer;
        uint64_t have = 0; // bitmap bytes read
        for (const DataRun &run : decodeRunList(v.sub(pos, length), v.u16(pos + 0x20))) {
            if (have >= needed)
                break;
            if (run.sparse || run.lcn < 0 || uint64_t(run.lcn) >= clusters || run.length > clusters - uint64_t(run.lcn))
                return {};
            const uint64_t bytes = std::min(run.length * clusterBytes, roundUpToSector(needed - have));
            const bool ok = readInChunks(read, volume + uint64_t(run.lcn) * clusterBytes, bytes, buffer,
                                         [&](const uint8_t *p, size_t n) {
                                             for (size_t b = 0; b < n && have < needed; ++b, ++have)
                                                 for (unsigned bit = 0; bit < 8 && have * 8 + bit < clusters; ++bit)
                                                     free.cluster(have * 8 + bit, !(p[b] >> bit & 1));
                                         });
            if (!ok)
                return {};
        }
        return have >= needed ? free.finish() : VolumeFreeSpace{};
    }
    return {};
}

// FAT32: the clusters whose FAT entry is 0, for the clusters the partition holds.
VolumeFreeSpace fat32FreeSpace(const CarveInput::ReadFn &read, uint64_t start, uint64_t sectorCount, const FatBpb &boot)
{
    const uint64_t bytesPerSector = boot.bytesPerSector, spc = boot.sectorsPerCluster;
    const uint64_t reserved = boot.reservedSectors, fats = boot.fatCount;
    const uint64_t fatSectors = boot.fatSectors32;
    const uint64_t totalSectors =
        std::min<uint64_t>(boot.totalSectors32 ? boot.totalSectors32 : sectorCount, sectorCount);
    if (bytesPerSector != kSector || spc == 0 || fats == 0 || fatSectors == 0)
        return {};
    const uint64_t dataSector = reserved + fats * fatSectors;
    if (dataSector >= totalSectors)
        return {};
    const uint64_t clusters = std::min((totalSectors - dataSector) / spc, fatSectors * 128 - 2);
    FreeRuns free((start + dataSector) * kSector - 2 * spc * kSector, spc * kSector);
    std::vector<uint8_t> buffer;
    uint64_t entry = 0; // FAT entries seen, clusters 0 and 1 included
    const bool ok = readInChunks(read, (start + reserved) * kSector, roundUpToSector((clusters + 2) * 4), buffer,
                                 [&](const uint8_t *p, size_t n) {
                                     const ByteView f(p, n);
                                     for (size_t o = 0; o + 4 <= n && entry < clusters + 2; o += 4, ++entry)
                                         if (entry >= 2)
                                             free.cluster(entry, (f.u32(o) & 0x0FFFFFFF) == 0);
                                 });
    return ok ? free.finish() : VolumeFreeSpace{};
}

} // namespace

VolumeFreeSpace volumeFreeSpace(const CarveInput::ReadFn &read, uint64_t startSector, uint64_t sectorCount)
{
    uint8_t boot[512];
    if (!read(startSector * 512, boot, sizeof boot))
        return {};
    const ByteView view(boot, sizeof boot);
    if (const BootSectorResult ntfs = decodeNtfsBootSector(view); ntfs.ok())
        return ntfsFreeSpace(read, startSector, sectorCount, ntfs.geometry);
    if (isFat32BootSector(boot))
        return fat32FreeSpace(read, startSector, sectorCount, decodeFatBpb(view));
    return {};
}
