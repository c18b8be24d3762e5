#pragma once
// Reads every record of the current $MFT runs once, in run order, in large sequential chunks.
// Each record is handed over as its raw bytes (mftRecordBytes(r) of them, update sequence not
// applied); a record whose bytes could not be read is handed over zero-filled.
#include <cstdint>
#include <functional>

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
