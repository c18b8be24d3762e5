#pragma once
// Enumerating a directory's index: the entries of its $INDEX_ROOT and the index records that the
// run list of its $INDEX_ALLOCATION covers.
#include "ntfs/IndexEntry.h"
#include "util/ByteView.h"

#include <cstdint>
#include <functional>
#include <vector>

struct DataRun;
struct Volume;

// Index blocks of a walk that could not be read: their disk byte offsets.
struct IndexReadFaults {
    std::vector<uint64_t> unreadableBlocks;
};

// Calls `visit(block)` for each 4096-byte index record of the non-resident attribute at
// `attrPos` of `rec` that begins with "INDX", its update sequence applied. Runs are read in
// order; a run of n clusters holds ceil(floor(n x spc / 2) / 4) records, so a run under 1 KiB is
// not read. A block that cannot be read, or an "INDX" block whose header names no sound update
// sequence, is skipped (its offset noted in `faults` when given) and the walk reads on; it stops at the attribute's real size or when `visit` returns false.
void forEachIndexRecord(const Volume &volume, const ByteView &rec, int attrPos,
                        const std::function<bool(const ByteView &block)> &visit, IndexReadFaults *faults = nullptr);
// The same over the runs of an index allocation spread over several extents.
void forEachIndexRecordOfRuns(const Volume &volume, const std::vector<DataRun> &runs, uint64_t realSize,
                              const std::function<bool(const ByteView &block)> &visit,
                              IndexReadFaults *faults = nullptr);

// Which entries of a directory's index name its children.
enum class EntryVerdict { Take, Skip, Stop };
// A zero reference ends the walk unless the entry is $MFT's ("$M..."), which is skipped; taken
// are entries whose child record is above 20, whose parent is `dirRecord` and whose namespace is
// not DOS.
EntryVerdict childEntryVerdict(const ByteView &view, const IndexEntry &entry, uint32_t dirRecord);

// Receives each child taken: its record number and the name of its index entry.
using ChildVisitor = std::function<void(uint32_t child, const QString &entryName)>;

// Child records of the $INDEX_ROOT at `attrPos` of `rec`, in entry order.
void forEachIndexRootChild(const ByteView &rec, int attrPos, uint32_t dirRecord, const ChildVisitor &take);
// Child records of the index records of the $INDEX_ALLOCATION at `attrPos` of `rec`.
void forEachIndexAllocationChild(const Volume &volume, const ByteView &rec, int attrPos, uint32_t dirRecord,
                                 const ChildVisitor &take, IndexReadFaults *faults = nullptr);
// Child records of the index records the runs of an index allocation hold.
void forEachIndexAllocationChildOfRuns(const Volume &volume, const std::vector<DataRun> &runs, uint64_t realSize,
                                       uint32_t dirRecord, const ChildVisitor &take, IndexReadFaults *faults = nullptr);
