#pragma once
// The $ATTRIBUTE_LIST (0x20) of a record whose attributes are spread over several records.
#include "util/ByteView.h"

#include <cstdint>
#include <vector>

struct Volume;

struct AttributeListEntry {
    uint32_t type = 0;
    uint32_t record = 0; // low 32 bits of the reference of the record holding the attribute
    uint64_t firstVcn = 0;
    uint16_t attributeId = 0;
};

// The largest list read (a list of 64 KiB names thousands of extents).
constexpr uint64_t kMaxAttributeListBytes = 256 * 1024;

// Entries of the attribute list at `attrPos` of `rec`: a resident list is its value; a
// non-resident list is read from its runs up to its real size (at most kMaxAttributeListBytes).
// Entries are taken until type 0, a length under 0x1A, or the end of the list's bytes.
// `unreadable` (when given) is set when a block of a non-resident list could not be read.
std::vector<AttributeListEntry> readAttributeList(const Volume &volume, const ByteView &rec, int attrPos,
                                                  bool *unreadable = nullptr);
