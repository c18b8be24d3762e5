#pragma once
// Finds files by their content in an area of a disk, reading it once, in large blocks.
#include "carve/CarveInput.h"
#include "carve/CarveTypes.h"

#include <functional>
#include <vector>

struct CarveRequest {
    CarveInput::ReadFn read;      // reads the disk
    uint64_t diskEnd = 0;         // first byte past the readable disk
    std::vector<ByteRange> area;  // byte ranges to carve, ascending (whole partition or its free clusters)
    size_t blockSize = CarveInput::kDefaultBlock;
    // Called after each block; returning false stops the carve, keeping what was found.
    std::function<bool(const CarveProgress &)> progress;
};

CarveResult carveArea(const CarveRequest &request);
