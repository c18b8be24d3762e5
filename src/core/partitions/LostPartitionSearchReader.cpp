#include "partitions/LostPartitionSearchReader.h"

#include "disk/RawReader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint64_t kMaxSector = UINT64_MAX / 512;
// Farthest the end of a device is looked for past its geometric size (2^40 sectors, 512 TiB).
constexpr uint64_t kMaxEndDistance = uint64_t(1) << 40;

bool sectorReadable(Recovery &r, uint64_t s)
{
    uint8_t buffer[512];
    return s < kMaxSector && ReadDisk512(r, s * 512, buffer);
}
} // namespace

uint32_t &BatchedSectorReader::blockSectorsSetting()
{
    static uint32_t blockSectors = kDefaultBlockSectors;
    return blockSectors;
}

BatchedSectorReader::BatchedSectorReader(Recovery &r, uint64_t readableEnd, uint32_t blockSectors)
    : r_(r), readableEnd_(std::min(readableEnd, kMaxSector)), blockSectors_(std::max<uint32_t>(blockSectors, 1)),
      block_(size_t(blockSectors_) * 512)
{
}

const uint8_t *BatchedSectorReader::sector(uint64_t s)
{
    const uint64_t first = s - s % blockSectors_;
    if (!loaded_ || first != first_)
        load(first);
    return block_.data() + size_t(s - first_) * 512;
}

void BatchedSectorReader::load(uint64_t first)
{
    first_ = first;
    loaded_ = true;
    std::memset(block_.data(), 0, block_.size());
    if (first >= readableEnd_)
        return;
    const uint64_t count = std::min<uint64_t>(blockSectors_, readableEnd_ - first);
    if (!readDiskBytes(r_, first * 512, block_.data(), size_t(count) * 512))
        readOneByOne(first, count);
}

void BatchedSectorReader::readOneByOne(uint64_t first, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        ReadDisk512(r_, (first + i) * 512, block_.data() + size_t(i) * 512);
}

uint64_t findReadableEnd(Recovery &r, uint64_t geometricEnd)
{
    if (!sectorReadable(r, geometricEnd))
        return geometricEnd;
    // Gallop to a sector that fails, then halve the distance between the last good and it.
    uint64_t good = geometricEnd;
    uint64_t step = 1;
    uint64_t bad = geometricEnd + step;
    while (sectorReadable(r, bad)) {
        good = bad;
        if (step >= kMaxEndDistance)
            return good + 1;
        step *= 2;
        bad = geometricEnd + step;
    }
    while (bad - good > 1) {
        const uint64_t mid = good + (bad - good) / 2;
        if (sectorReadable(r, mid))
            good = mid;
        else
            bad = mid;
    }
    return bad;
}
