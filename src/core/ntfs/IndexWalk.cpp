/*
 * Enumerates a directory's children from its index. The entries of the resident $INDEX_ROOT are
 * walked in place. The $INDEX_ALLOCATION runs are read as 4096-byte index records, each fixed up
 * by its update sequence and then walked the same way. childEntryVerdict judges each entry,
 * takeChildren hands the taken ones to the caller's visitor, and failed blocks are noted in an
 * optional IndexReadFaults.
 */
#include "ntfs/IndexWalk.h"

#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "ntfs/Volume.h"

#include <array>

namespace {
// Children with record numbers up to this are never taken.
constexpr uint32_t kLastSystemRecord = 20;
}

void forEachIndexRecordOfRuns(const Volume &volume, const std::vector<DataRun> &runs, uint64_t realSize,
                              const std::function<bool(const ByteView &block)> &visit, IndexReadFaults *faults)
{
    // Budget is ceil(realSize / 4096), e.g. 10000 bytes gives 3 records; every slot uses one,
    // including unreadable or non-INDX blocks.
    uint64_t budget = (realSize + kIndexRecordSize - 1) / kIndexRecordSize;
    std::array<uint8_t, kIndexRecordSize> block;
    for (const DataRun &run : runs) {
        // Runs after the first sparse one are not read.
        if (run.sparse)
            break;
        const uint64_t first = runFirstSector(volume.partitionStart, volume.sectorsPerCluster(), run.lcn);
        // Halving length × sectors per cluster, then rounding up by 4: spc 8 and 2 clusters give
        // 8, so 2 records; spc 1 and 1 cluster gives 0, so none.
        const uint64_t kib = run.length * uint64_t(volume.sectorsPerCluster()) / 2;
        const uint64_t records = (kib + 3) / 4;
        for (uint64_t k = 0; k < records; ++k) {
            if (budget == 0)
                return;
            --budget;
            // Record k of the run lies k × 4096 bytes past the run's first sector.
            const uint64_t offset = first * kSectorSize + kIndexRecordSize * k;
            if (!volume.readBytes(offset, block.data(), block.size())) {
                if (faults)
                    faults->unreadableBlocks.push_back(offset);
                continue;
            }
            const ByteView view(block.data(), block.size());
            // Blocks without the signature are skipped and not counted as faults.
            if (!view.equals(0, "INDX", 4))
                continue;
            if (!applyUpdateSequence(block.data(), block.size(), UpdateSequenceKind::IndexRecord)) {
                // An index record whose header names no sound update sequence: its entries
                // cannot be trusted, so the folder is completed as for an unreadable block.
                if (faults)
                    faults->unreadableBlocks.push_back(offset);
                continue;
            }
            // applyUpdateSequence fixed the block in place, so the view sees corrected bytes.
            if (!visit(view))
                return;
        }
    }
}

void forEachIndexRecord(const Volume &volume, const ByteView &rec, int attrPos,
                        const std::function<bool(const ByteView &block)> &visit, IndexReadFaults *faults)
{
    if (attrPos < 0 || !isNonResident(rec, attrPos))
        return;
    forEachIndexRecordOfRuns(volume, decodeRunList(rec, size_t(runListPos(rec, attrPos))),
                             nonResidentRealSize(rec, attrPos), visit, faults);
}

EntryVerdict childEntryVerdict(const ByteView &view, const IndexEntry &entry, uint32_t dirRecord)
{
    if (entry.childRecord == 0)
        return isMftEntry(view, entry) ? EntryVerdict::Skip : EntryVerdict::Stop;
    // Entries whose key names another parent, or whose name is DOS-namespace, are skipped.
    if (entry.childRecord > kLastSystemRecord && entry.parentRecord == dirRecord && entry.nameSpace != kDosNamespace)
        return EntryVerdict::Take;
    return EntryVerdict::Skip;
}

namespace {

void takeChildren(const ByteView &view, size_t begin, size_t end, uint32_t dirRecord, const ChildVisitor &take)
{
    walkIndexEntries(view, begin, end, [&](const IndexEntry &e) {
        switch (childEntryVerdict(view, e, dirRecord)) {
        case EntryVerdict::Stop:
            return false;
        case EntryVerdict::Take:
            // The name comes from the index entry, not the child's record.
            take(e.childRecord, indexEntryName(view, e));
            break;
        case EntryVerdict::Skip:
            break;
        }
        return true;
    });
}

} // namespace

void forEachIndexRootChild(const ByteView &rec, int attrPos, uint32_t dirRecord, const ChildVisitor &take)
{
    // A negative position means no attribute, so nothing is listed.
    if (attrPos < 0)
        return;
    const int value = residentValuePos(rec, attrPos);
    takeChildren(rec, indexRootEntriesBegin(rec, value), indexRootEntriesEnd(rec, value), dirRecord, take);
}

void forEachIndexAllocationChildOfRuns(const Volume &volume, const std::vector<DataRun> &runs, uint64_t realSize,
                                       uint32_t dirRecord, const ChildVisitor &take, IndexReadFaults *faults)
{
    forEachIndexRecordOfRuns(
        volume, runs, realSize,
        [&](const ByteView &block) {
            // Always true, so every record within the budget is walked.
            takeChildren(block, indexRecordEntriesBegin(block), indexRecordEntriesEnd(block), dirRecord, take);
            return true;
        },
        faults);
}

void forEachIndexAllocationChild(const Volume &volume, const ByteView &rec, int attrPos, uint32_t dirRecord,
                                 const ChildVisitor &take, IndexReadFaults *faults)
{
    // A resident or missing allocation yields no children.
    if (attrPos < 0 || !isNonResident(rec, attrPos))
        return;
    forEachIndexAllocationChildOfRuns(volume, decodeRunList(rec, size_t(runListPos(rec, attrPos))),
                                      nonResidentRealSize(rec, attrPos), dirRecord, take, faults);
}
