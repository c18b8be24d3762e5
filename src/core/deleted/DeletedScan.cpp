#include "deleted/DeletedScan.h"

#include "deleted/DeletedPlacement.h"
#include "deleted/DeletedRecordScan.h"
#include "deleted/DeletedRows.h"
#include "deleted/MftSequentialReader.h"
#include "deleted/OrderedBlocks.h"
#include "deleted/RecyclePathRepair.h"
#include "ntfs/Attribute.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "state/Recovery.h"

#include "session/RawReader.h"
#include "state/MftRecordReads.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace {

constexpr int kEventsEveryRecords = 99;
// Below this many records helper threads cost more than they save (starting them, waiting for
// them on a busy machine): the records are decoded on the scanning thread.
constexpr int kThreadedFromRecords = 16384;
// Above this many records a run list is checked against the end of the disk before the
// per-record state is allocated: a damaged run list can claim billions of records.
constexpr int64_t kRecordsCheckedAgainstDisk = int64_t(1) << 24;

// The number of records to keep state for: every record of the runs, except a tail of records
// that lie past the end of the disk (they can never be read).
int64_t recordsToScan(Recovery &r)
{
    const int64_t total = mftRecordCount(r);
    if (total <= kRecordsCheckedAgainstDisk)
        return total;
    const uint64_t end = readableDeviceEnd(r) / 512;
    int64_t before = 0;
    int64_t lastOnDisk = 0; // one past the last record whose first sector is on the disk
    for (const MftRun &run : r.mftRuns) {
        if (run.recordCount <= 0)
            continue;
        if (run.startSector < end) {
            const uint64_t onDisk = std::min<uint64_t>(uint64_t(run.recordCount), (end - run.startSector + 1) / 2);
            lastOnDisk = before + int64_t(onDisk);
        }
        before += run.recordCount;
    }
    return lastOnDisk;
}

// Fresh per-record state, the two top-level rows and the recycle lists.
void prepareScan(Recovery &r, int n, uint64_t partitionStart, uint64_t mftFirstSector, int sectorsPerCluster)
{
    r.recycleDataRecords.clear();
    r.recycleInfoRecords.clear();
    r.mftRecords.clear();
    r.mftRecords.resize(n);
    Node deleted = appendDeletedTopRow(r, QString::fromUtf8(kDeletedFilesRow), partitionStart,
                                                 mftFirstSector, sectorsPerCluster);
    Node lost = appendDeletedTopRow(r, QString::fromUtf8(kLostPathRow), partitionStart,
                                              mftFirstSector, sectorsPerCluster);
    if (n > 5)
        r.mftRecords.setItem(5, deleted);
    if (n > 0)
        r.mftRecords.setItem(0, lost);
}

// Each block is decoded in this many parts, by whichever thread is free.
constexpr int kBlockParts = 2;

// Consecutive records and what each sound one among them sets.
struct ScanBlock {
    MftBlock records;
    std::array<std::vector<ScannedRecord>, kBlockParts> found; // per part, in position order
};

// Decodes every record on `threads` threads and stores them in record order on this one: the
// progress, the attribute-list reads and every entry come out as from one record after another.
void readEveryRecord(Recovery &r, const ScanVolume &volume, int threads)
{
    int counter = 0;
    ProgressTicker tick(r.ui, kEventsEveryRecords);
    const uint32_t entries = uint32_t(r.mftRecords.size());
    MftBlockReader reader(r, entries);
    const size_t recordBytes = reader.recordBytes();
    workOnBlocksInOrder<ScanBlock>(
        threads, kBlockParts, [&](ScanBlock &block) { return reader.next(block.records); },
        [&](ScanBlock &block, int part) {
            const int records = block.records.records;
            std::vector<ScannedRecord> &found = block.found[size_t(part)];
            found.clear();
            ScannedRecord scanned;
            for (int i = records * part / kBlockParts; i < records * (part + 1) / kBlockParts; ++i)
                if (decodeRecordForDeleted(block.records.bytes.data() + size_t(i) * recordBytes, recordBytes,
                                           block.records.firstPosition + uint32_t(i), entries, scanned))
                    found.push_back(std::move(scanned));
        },
        [&](ScanBlock &block) {
            for (int part = 0; part < kBlockParts; ++part) {
                const int records = block.records.records;
                std::vector<ScannedRecord> &found = block.found[size_t(part)];
                size_t next = 0;
                for (int i = records * part / kBlockParts; i < records * (part + 1) / kBlockParts; ++i) {
                    ++counter;
                    tick.at(uint64_t(counter), counter);
                    const uint32_t position = block.records.firstPosition + uint32_t(i);
                    if (next < found.size() && found[next].position == position)
                        storeScannedRecord(r, found[next++], block.records.bytes.data() + size_t(i) * recordBytes,
                                           volume);
                }
            }
        });
}

} // namespace

void scanDeletedFiles(Recovery &r, uint64_t partitionStart, uint64_t mftFirstSector, int sectorsPerCluster,
                      int decodeThreads)
{
    const int64_t total = recordsToScan(r);
    // Records are numbered by 32-bit values and the progress range is an int.
    const int n = int(total > INT_MAX ? INT_MAX : total);
    prepareScan(r, n, partitionStart, mftFirstSector, sectorsPerCluster);

    const QString stepOne = QStringLiteral("扫描步骤共两步：正在执行第一步");
    r.ui.setStatusText(stepOne);
    r.ui.text(stepOne);
    r.ui.range(0, n - 1);
    if (decodeThreads <= 0)
        decodeThreads = n < kThreadedFromRecords ? 1 : defaultDecodeThreads();
    readEveryRecord(r, ScanVolume{partitionStart, sectorsPerCluster}, decodeThreads);

    placeDeletedRecords(r);

    r.ui.setStatusText(QStringLiteral("检测删除文件结束"));
    repairRecyclePaths(r, partitionStart, mftFirstSector, sectorsPerCluster);
}
