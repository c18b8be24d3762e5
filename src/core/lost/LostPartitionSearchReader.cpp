#include "lost/LostPartitionSearchReader.h"

#include "session/RawReader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint64_t kMaxSector = UINT64_MAX / 512;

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
    return std::max(geometricEnd, readableDeviceEnd(r) / 512);
}
