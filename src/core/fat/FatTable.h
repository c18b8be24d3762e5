#pragma once
// The file allocation table: next-cluster values and cluster chains with range and loop checks.
// 32-bit tables are read page by page as needed (a large card's FAT is never read whole for a
// listing); a page that cannot be read from the first FAT is taken from the second. At most
// kMaxCachedPages pages are kept (the oldest read goes first), and a page that no FAT copy could
// give is remembered as unreadable without its bytes, so memory follows neither the boot sector's
// claims nor the holes of the image.
#include "fat/FatBootSector.h"
#include "fat/FatDisk.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

// A run of consecutive clusters.
struct ClusterRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

enum class ChainError {
    None,
    OutOfRange, // a next value outside the volume's clusters
    Loop,       // the chain comes back to a cluster it went through
    Free,       // a next value of 0 inside the chain
    Bad,        // a cluster marked bad
    Unreadable, // the FAT sector holding a next value could not be read
};

struct ChainResult {
    std::vector<ClusterRun> runs;
    uint64_t clusters = 0;
    ChainError error = ChainError::None;
    uint32_t errorCluster = 0; // the cluster whose next value was wrong
    bool ok() const { return error == ChainError::None; }
};

class FatTable {
public:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kEnd = 0xFFFFFFFF;
    static constexpr uint32_t kBad = 0xFFFFFFF7;

    FatTable() = default;
    FatTable(FatRead read, const FatLayout &layout);

    // Next value of cluster `c`: kFree, kEnd, kBad or the next cluster number (unchecked).
    uint32_t next(uint32_t c) const;
    bool isAllocated(uint32_t c) const { return next(c) != kFree; }
    // Whether the entry of `c` could be read from one of the FATs.
    bool readable(uint32_t c) const;
    // The chain from `first`, at most `maxClusters` clusters (the chain may go on past them).
    ChainResult chain(uint32_t first, uint64_t maxClusters) const;
    // Disk byte offset of the entry of cluster `c` in the first FAT.
    uint64_t entryOffset(uint32_t c) const;
    // Bytes of FAT pages held in memory.
    uint64_t cachedBytes() const;

    static constexpr uint32_t kPageBytes = 256 * 1024;
    static constexpr size_t kMaxCachedPages = 128;

private:
    uint64_t entryByte(uint32_t c) const; // offset of the entry of `c` in a FAT
    uint32_t rawEntry(uint32_t c) const;
    const std::vector<uint8_t> &page(uint64_t index) const;

    FatRead read_;
    FatLayout layout_;
    mutable std::unordered_map<uint64_t, std::vector<uint8_t>> pages_;
    mutable std::deque<uint64_t> readOrder_;  // pages held, oldest first
    mutable std::vector<uint8_t> pageState_; // 0 not held, 1 held, 2 unreadable
};
