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

void readMftSequentially(Recovery &r, const MftRecordVisitor &visit, const MftRunVisitor &startRun, int64_t limit)
{
    int64_t left = limit < 0 ? INT64_MAX : limit;
    const size_t recordBytes = mftRecordBytes(r);
    const int chunkRecords = int(kChunkBytes / recordBytes);
    std::vector<uint8_t> buffer;
    uint32_t position = 0;
    const QList<MftRun> runs = r.mftRuns; // the visitor may not change the runs under us
    for (int runIndex = 0; runIndex < runs.size() && left > 0; ++runIndex) {
        const MftRun &run = runs[runIndex];
        if (startRun)
            startRun(run, runIndex);
        const int total = int(std::min<int64_t>(std::max(run.recordCount, 0), left));
        left -= total;
        buffer.resize(size_t(std::min(total, chunkRecords)) * recordBytes);
        for (int first = 0; first < total; first += chunkRecords) {
            const int records = std::min(chunkRecords, total - first);
            const uint64_t offset = run.startSector * 512 + uint64_t(first) * recordBytes;
            readChunk(r, offset, buffer.data(), records, recordBytes);
            for (int i = 0; i < records; ++i)
                visit(buffer.data() + size_t(i) * recordBytes, position++);
        }
    }
}
