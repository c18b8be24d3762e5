#pragma once
// Reads every record of the current $MFT runs once, in run order, in large sequential chunks.
// Each record is handed over as its raw bytes (mftRecordBytes(r) of them, update sequence not
// applied); a record whose bytes could not be read is handed over zero-filled.
#include <cstdint>
#include <functional>
#include <vector>

#include "state/Records.h"

struct Recovery;

// `position`: the record's place in the $MFT (records of the runs before it, plus its index).
using MftRecordVisitor = std::function<void(uint8_t *record, uint32_t position)>;
// Told of each run before its records: the run and its index in r.mftRuns.
using MftRunVisitor = std::function<void(const MftRun &run, int runIndex)>;

// Sum of the record counts of r.mftRuns (runs with a count of 0 or less add nothing).
int64_t mftRecordCount(const Recovery &r);

// Only the first `limit` records are read when `limit` is not negative.
void readMftSequentially(Recovery &r, const MftRecordVisitor &visit, const MftRunVisitor &startRun = {},
                         int64_t limit = -1);

// Consecutive records of one run, read in one go.
struct MftBlock {
    std::vector<uint8_t> bytes; // `records` records of recordBytes each
    int records = 0;
    uint32_t firstPosition = 0; // position of the first record in the $MFT
};

// The same reading, one block at a time into a block the caller owns (so that blocks already read
// can be worked on while the next is read). Reads through the shared state: one thread only.
class MftBlockReader {
public:
    MftBlockReader(Recovery &r, int64_t limit = -1, MftRunVisitor startRun = {});

    size_t recordBytes() const { return recordBytes_; }
    // Fills `block` with the next records; false when every record was read.
    bool next(MftBlock &block);

private:
    Recovery &r_;
    const QList<MftRun> runs_; // the visitors may not change the runs under us
    const MftRunVisitor startRun_;
    const size_t recordBytes_;
    const int blockRecords_;
    int64_t left_;
    int runIndex_ = 0;
    bool runStarted_ = false;
    int runTotal_ = 0; // records of the current run to read
    int doneInRun_ = 0;
    uint32_t position_ = 0;
};
