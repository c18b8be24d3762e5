#pragma once
// Index entries (of an $INDEX_ROOT value or an index record) and the 4096-byte index record.
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

// One index entry; its key is a copy of the child's $FILE_NAME value.
struct IndexEntry {
    size_t pos = 0;
    uint32_t childRecord = 0;  // low 32 bits of the child's reference; 0 on a terminating entry
    uint16_t length = 0;
    uint32_t parentRecord = 0; // key +0x00, low 32 bits
    uint8_t nameLength = 0;    // key +0x40
    uint8_t nameSpace = 0;     // key +0x41
};

IndexEntry readIndexEntry(const ByteView &view, size_t pos);
// The entry's name (name rules of the record names).
QString indexEntryName(const ByteView &view, const IndexEntry &entry);
// A zero reference that is really record 0: its name begins "$M".
bool isMftEntry(const ByteView &view, const IndexEntry &entry);

// Walks the entries in [begin, end): each at the previous one's position + its length, ending at
// a length of 0 or at `end` (clipped to the view). `visit(entry)` returns false to stop.
template <typename Visit>
void walkIndexEntries(const ByteView &view, size_t begin, size_t end, Visit visit)
{
    if (end > view.size())
        end = view.size();
    size_t pos = begin;
    while (pos < end && view.has(pos, 0x10)) {
        const IndexEntry entry = readIndexEntry(view, pos);
        if (entry.length == 0)
            return;
        if (!visit(entry))
            return;
        pos += entry.length;
    }
}

// Index record header.
// Begins with "INDX" and its header names a sound update sequence array for its size.
bool isIndexRecord(const ByteView &block);
// Entry range of an index record: from 0x18 + first-entry offset (low 16 bits) to
// 0x18 + the total size of the entries.
size_t indexRecordEntriesBegin(const ByteView &block);
size_t indexRecordEntriesEnd(const ByteView &block);

// Entry range of an $INDEX_ROOT whose value starts at `valuePos`: its node header lies at
// valuePos + 0x10; first entry and total size are counted from there (low 16 bits used).
size_t indexRootEntriesBegin(const ByteView &rec, int valuePos);
size_t indexRootEntriesEnd(const ByteView &rec, int valuePos);
