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
    // Work one candidate may take (bytes read, plus a charge per read); past it the file cannot
    // be measured whole and is at most partial.
    uint64_t measureBudget = kDefaultMeasureBudget;
    static constexpr uint64_t kDefaultMeasureBudget = uint64_t(4) << 30;
    // Work all candidates together may take: one candidate's budget, plus this many units for
    // each byte the scan has passed. While it is spent, a candidate may only take kLocateBudget:
    // enough to find where a file starts, not to walk it (a disk with a crafted header in every
    // sector costs work in proportion to its size, not sectors x budget).
    uint64_t workPerByte = kDefaultWorkPerByte;
    static constexpr uint64_t kDefaultWorkPerByte = 4;
    static constexpr uint64_t kLocateBudget = 4096;
    // Called after each block and, about every 100 ms, during a long candidate; returning false
    // stops the carve, keeping what was found.
    std::function<bool(const CarveProgress &)> progress;
};

CarveResult carveArea(const CarveRequest &request);
