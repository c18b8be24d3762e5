#include "carve/FreeSpace.h"

#include "ntfs/DataRuns.h"
#include "ntfs/BootSector.h"
#include "ntfs/MftRecord.h"
#include "partitions/BootSector.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 31;
constexpr uint32_t kBitmapRecord = 6;
constexpr uint32_t kDataType = 0x80, kEndType = 0xFFFFFFFF;

// Adds clusters [first, first + count) of a volume whose cluster 0 is at `base` to `out`.
void addClusters(VolumeFreeSpace &out, uint64_t base, uint64_t clusterBytes, uint64_t first, uint64_t count)
{
    const uint64_t offset = base + first * clusterBytes, length = count * clusterBytes;
    if (!out.ranges.empty() && out.ranges.back().end() == offset)
        out.ranges.back().length += length;
    else
        out.ranges.push_back({offset, length});
    out.freeBytes += length;
}

// NTFS: the clear bits of $Bitmap (record 6, in the first run of the $MFT).
VolumeFreeSpace ntfsFreeSpace(const CarveInput::ReadFn &read, uint64_t start, const ByteView &boot)
{
    VolumeFreeSpace out;
    const uint64_t bytesPerSector = boot.u16(11), spc = boot.u8(13);
    const uint64_t clusterBytes = bytesPerSector * spc;
    const uint64_t totalClusters = boot.u64(40) / std::max<uint64_t>(spc, 1);
    if (bytesPerSector != 512 || clusterBytes == 0)
        return out;
    MftRecordImage rec;
    const uint32_t recordBytes = recordBytesOf(int8_t(boot.u8(0x40)), clusterBytes);
    rec.size = isSupportedRecordSize(recordBytes) ? recordBytes : uint32_t(kMftRecordSize);
    const uint64_t recordAt = start * 512 + boot.u64(48) * clusterBytes + uint64_t(kBitmapRecord) * rec.size;
    if (!read(recordAt, rec.bytes.data(), rec.size) || !passesFullCheck(rec.view()))
        return out;
    applyUpdateSequence(rec.bytes.data(), rec.size, UpdateSequenceKind::MftRecord);
    const ByteView v = rec.view();
    size_t pos = v.u16(0x14);
    for (int i = 0; i < 64 && v.has(pos, 16); ++i) {
        const uint32_t type = v.u32(pos), length = v.u32(pos + 4);
        if (type == kEndType || length < 16)
            break;
        if (type == kDataType && v.u8(pos + 8) != 0 && v.u8(pos + 9) == 0) {
            const uint64_t bitmapBytes = std::min<uint64_t>(v.u64(pos + 0x30), kMaxBitmapBytes);
            std::vector<uint8_t> bitmap;
            for (const DataRun &run : decodeRunList(v.sub(pos, length), v.u16(pos + 0x20))) {
                std::vector<uint8_t> piece(size_t(run.length * clusterBytes));
                if (bitmap.size() >= bitmapBytes || !read(start * 512 + uint64_t(run.lcn) * clusterBytes, piece.data(), piece.size()))
                    break;
                bitmap.insert(bitmap.end(), piece.begin(), piece.end());
            }
            if (bitmap.size() < std::min<uint64_t>(bitmapBytes, (totalClusters + 7) / 8))
                return out;
            uint64_t runStart = 0, runLength = 0;
            for (uint64_t c = 0; c < totalClusters; ++c) {
                if (!(bitmap[size_t(c / 8)] >> (c % 8) & 1)) {
                    if (runLength == 0)
                        runStart = c;
                    ++runLength;
                } else if (runLength) {
                    addClusters(out, start * 512, clusterBytes, runStart, runLength);
                    runLength = 0;
                }
            }
            if (runLength)
                addClusters(out, start * 512, clusterBytes, runStart, runLength);
            out.known = true;
            return out;
        }
        pos += length;
    }
    return out;
}

// FAT32: the clusters whose FAT entry is 0.
VolumeFreeSpace fat32FreeSpace(const CarveInput::ReadFn &read, uint64_t start, uint64_t sectorCount, const ByteView &boot)
{
    VolumeFreeSpace out;
    const uint64_t bytesPerSector = boot.u16(11), spc = boot.u8(13), reserved = boot.u16(14), fats = boot.u8(16);
    const uint64_t fatSectors = boot.u32(36);
    const uint64_t totalSectors = boot.u32(32) ? boot.u32(32) : sectorCount;
    if (bytesPerSector != 512 || spc == 0 || fats == 0 || fatSectors == 0)
        return out;
    const uint64_t dataSector = reserved + fats * fatSectors;
    if (dataSector >= totalSectors)
        return out;
    const uint64_t clusters = std::min((totalSectors - dataSector) / spc, fatSectors * 128 - 2);
    std::vector<uint8_t> fat(size_t(fatSectors * 512));
    if (!read((start + reserved) * 512, fat.data(), fat.size()))
        return out;
    const ByteView f(fat.data(), fat.size());
    const uint64_t base = (start + dataSector) * 512 - 2 * spc * 512;
    uint64_t runStart = 0, runLength = 0;
    for (uint64_t c = 2; c < clusters + 2; ++c) {
        if ((f.u32(size_t(c) * 4) & 0x0FFFFFFF) == 0) {
            if (runLength == 0)
                runStart = c;
            ++runLength;
        } else if (runLength) {
            addClusters(out, base, spc * 512, runStart, runLength);
            runLength = 0;
        }
    }
    if (runLength)
        addClusters(out, base, spc * 512, runStart, runLength);
    out.known = true;
    return out;
}

} // namespace

VolumeFreeSpace volumeFreeSpace(const CarveInput::ReadFn &read, uint64_t startSector, uint64_t sectorCount)
{
    uint8_t boot[512];
    if (!read(startSector * 512, boot, sizeof boot))
        return {};
    if (isNtfsBootSector(boot))
        return ntfsFreeSpace(read, startSector, ByteView(boot, sizeof boot));
    if (isFat32BootSector(boot))
        return fat32FreeSpace(read, startSector, sectorCount, ByteView(boot, sizeof boot));
    return {};
}
