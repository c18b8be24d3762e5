#pragma once
// The $ATTRIBUTE_LIST (0x20) of a record whose attributes are spread over several records.
#include "util/ByteView.h"

#include <cstdint>
#include <vector>

struct Volume;

struct AttributeListEntry {
    uint32_t type = 0;
    uint32_t record = 0; // low 32 bits of the reference of the record holding the attribute
};

// Entries of the attribute list at `attrPos` of `rec`: a resident list is its value; of a
// non-resident list only the first 4096-byte block of the first run of at least 1 KiB is read.
// Entries are taken until type 0, a zero length, the end of a resident value, or an offset
// above 4079 (non-resident) or 999 (resident).
std::vector<AttributeListEntry> readAttributeList(const Volume &volume, const ByteView &rec, int attrPos);

// Where the parts of a listed record are: the record of its $FILE_NAME and of the first
// $DATA, $INDEX_ALLOCATION and $INDEX_ROOT after it (0 when absent). `valid` is false when the
// first entry other than 0x10/0x20 is not a $FILE_NAME.
struct ListedParts {
    bool valid = false;
    uint32_t fileName = 0;
    uint32_t data = 0;
    uint32_t indexAllocation = 0;
    uint32_t indexRoot = 0;
};
ListedParts listedPartsOf(const std::vector<AttributeListEntry> &entries);
