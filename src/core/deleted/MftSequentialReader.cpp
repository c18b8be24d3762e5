#include "deleted/MftSequentialReader.h"

#include "session/RawReader.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// 512 KiB per read: large enough to stream, small enough to stay in the processor's cache
// between the read and the parse.
constexpr size_t kChunkBytes = 512 * 1024;

// A chunk that cannot be read as a whole is read record by record, so that one bad sector costs
// only the records it lies in (a failed read leaves its record zero-filled).
void readChunk(Recovery &r, uint64_t offset, uint8_t *buffer, int records, size_t recordBytes)
{
    const size_t bytes = size_t(records) * recordBytes;
    if (readDiskBytes(r, offset, buffer, bytes))
        return;
    for (int i = 0; i < records; ++i)
        readDiskBytes(r, offset + uint64_t(i) * recordBytes, buffer + size_t(i) * recordBytes, recordBytes);
}

} // namespace

int64_t mftRecordCount(const Recovery &r)
{
    int64_t total = 0;
    for (const MftRun &run : r.mftRuns)
        if (run.recordCount > 0)
            total += run.recordCount;
    return total;
}

MftBlockReader::MftBlockReader(Recovery &r, int64_t limit, MftRunVisitor startRun)
    : r_(r), runs_(r.mftRuns), startRun_(std::move(startRun)), recordBytes_(mftRecordBytes(r)),
      blockRecords_(int(kChunkBytes / recordBytes_)), left_(limit < 0 ? INT64_MAX : limit)
{
}

bool MftBlockReader::next(MftBlock &block)
{
    // Each step starts a run, reads a block of it or moves past it: at most two per run and
    // one per block.
    while (runIndex_ < runs_.size()) {
        const MftRun &run = runs_[runIndex_];
        if (!runStarted_) {
            if (left_ <= 0)
                return false;
            if (startRun_)
                startRun_(run, runIndex_);
            runStarted_ = true;
            runTotal_ = int(std::min<int64_t>(std::max(run.recordCount, 0), left_));
            left_ -= runTotal_;
            doneInRun_ = 0;
        }
        if (doneInRun_ >= runTotal_) {
            ++runIndex_;
            runStarted_ = false;
            continue;
        }
        block.records = std::min(blockRecords_, runTotal_ - doneInRun_);
        block.firstPosition = position_;
        block.bytes.resize(size_t(block.records) * recordBytes_);
        const uint64_t offset = run.startSector * 512 + uint64_t(doneInRun_) * recordBytes_;
        readChunk(r_, offset, block.bytes.data(), block.records, recordBytes_);
        doneInRun_ += block.records;
        position_ += uint32_t(block.records);
        return true;
    }
    return false;
}

void readMftSequentially(Recovery &r, const MftRecordVisitor &visit, const MftRunVisitor &startRun, int64_t limit)
{
    MftBlockReader reader(r, limit, startRun);
    MftBlock block;
    while (reader.next(block))
        for (int i = 0; i < block.records; ++i)
            visit(block.bytes.data() + size_t(i) * reader.recordBytes(), block.firstPosition + uint32_t(i));
}
