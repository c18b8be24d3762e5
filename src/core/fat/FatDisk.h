#pragma once
// What the FAT reader needs from a disk: exact reads at byte offsets. The reader never writes.
#include <cstddef>
#include <cstdint>
#include <functional>

// Reads `length` bytes at disk byte `offset` into `buffer`; false when they could not all be read.
using FatRead = std::function<bool(uint64_t offset, void *buffer, size_t length)>;

// A stretch of the disk: `length` bytes from disk byte `offset`.
struct DiskExtent {
    uint64_t offset = 0;
    uint64_t length = 0;
};
