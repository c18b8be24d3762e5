#pragma once
// Batched sector reading for the lost-partition search. The passes look at millions of single
// sectors; this reader fetches them a block at a time and hands out one sector at a time, with
// exactly the bytes one 512-byte read per sector would give: a block read that fails is read
// again sector by sector (failed sectors zero-filled), and sectors at or past the readable end
// of the disk are zeros without being read.
#include <cstdint>
#include <vector>

struct Recovery;

class BatchedSectorReader {
public:
    static constexpr uint32_t kDefaultBlockSectors = 2048; // 1 MiB per read

    // Sectors per read of readers made without an explicit size (1 reads sector by sector).
    static uint32_t &blockSectorsSetting();

    BatchedSectorReader(Recovery &r, uint64_t readableEnd, uint32_t blockSectors = blockSectorsSetting());

    // The 512 bytes of sector s (valid until the next call).
    const uint8_t *sector(uint64_t s);

private:
    void load(uint64_t first);
    void readOneByOne(uint64_t first, uint64_t count);

    Recovery &r_;
    uint64_t readableEnd_;
    uint32_t blockSectors_;
    std::vector<uint8_t> block_;
    uint64_t first_ = 0;
    bool loaded_ = false;
};

// The end of the device in sectors (it lies in the partial cylinder past the geometric size),
// and never before `geometricEnd`.
uint64_t findReadableEnd(Recovery &r, uint64_t geometricEnd);
