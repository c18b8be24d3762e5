/*
 * Reads index entries from a byte view: the entry's own header fields and the fields of its key, a
 * copy of the child's $FILE_NAME value that starts at entry + 0x10. It also gives the byte ranges
 * of the entries inside an index record or an $INDEX_ROOT value. The header's walkIndexEntries
 * reads each entry through readIndexEntry, with its begin and end taken from these range helpers.
 */
#include "ntfs/IndexEntry.h"

#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"

namespace {
// The key starts after the 16-byte entry header, so each $FILE_NAME offset is added to this.
constexpr size_t kEntryKey = 0x10;
}

IndexEntry readIndexEntry(const ByteView &view, size_t pos)
{
    IndexEntry e;
    e.pos = pos;
    e.childRecord = view.u32(pos);
    e.length = view.u16(pos + 0x08);
    e.parentRecord = view.u32(pos + kEntryKey + kFnParent);
    e.nameLength = view.u8(pos + kEntryKey + kFnNameLength);
    e.nameSpace = view.u8(pos + kEntryKey + kFnNamespace);
    return e;
}

QString indexEntryName(const ByteView &view, const IndexEntry &entry)
{
    return readNtfsName(view, entry.pos + kEntryKey + kFnName, entry.nameLength);
}

bool isMftEntry(const ByteView &view, const IndexEntry &entry)
{
    const size_t name = entry.pos + kEntryKey + kFnName;
    // The name is UTF-16, so it compares code units; has() guards both reads.
    return view.has(name, 4) && view.u16(name) == '$' && view.u16(name + 2) == 'M';
}

bool isIndexRecord(const ByteView &block)
{
    UpdateSequenceArray array;
    // Only checks: the update sequence is looked up but not applied to the block.
    return block.equals(0, "INDX", 4) && findUpdateSequenceArray(block, UpdateSequenceKind::IndexRecord, block.size(), array);
}

// Node header offsets count from 0x18; a first-entry offset of 0x28 gives 0x40.
size_t indexRecordEntriesBegin(const ByteView &block) { return 0x18 + size_t(block.u16(0x18)); }

size_t indexRecordEntriesEnd(const ByteView &block) { return 0x18 + size_t(block.u32(0x1C)); }

size_t indexRootEntriesBegin(const ByteView &rec, int valuePos)
{
    const size_t node = size_t(valuePos) + 0x10;
    return node + rec.u16(node);
}

size_t indexRootEntriesEnd(const ByteView &rec, int valuePos)
{
    const size_t node = size_t(valuePos) + 0x10;
    return node + rec.u16(node + 0x04);
}
