#pragma once
// Attribute headers inside an MFT record image and the bounded walks over them.
#include "ntfs/AttributeCursor.h"
#include "util/ByteView.h"

#include <cstdint>
#include <initializer_list>

enum AttributeType : uint32_t {
    attrStandardInformation = 0x10,
    attrAttributeList = 0x20,
    attrFileName = 0x30,
    attrData = 0x80,
    attrIndexRoot = 0x90,
    attrIndexAllocation = 0xA0,
};

inline uint32_t attributeType(const ByteView &rec, int pos) { return rec.u32(size_t(pos)); }
inline uint32_t attributeLength(const ByteView &rec, int pos) { return rec.u32(size_t(pos) + 0x04); }
inline bool isNonResident(const ByteView &rec, int pos) { return rec.u8(size_t(pos) + 0x08) != 0; }
// Resident value: its length (low 16 bits of the u32 at 0x10) and its position in the record.
inline uint32_t residentValueLength(const ByteView &rec, int pos) { return rec.u16(size_t(pos) + 0x10); }
inline int residentValuePos(const ByteView &rec, int pos) { return pos + rec.u16(size_t(pos) + 0x14); }
// Non-resident: position of the run list, and the real size (low 48 bits of 0x30).
inline int runListPos(const ByteView &rec, int pos) { return pos + rec.u16(size_t(pos) + 0x20); }
inline uint64_t nonResidentRealSize(const ByteView &rec, int pos) { return rec.uintN(size_t(pos) + 0x30, 6); }

// Size of the data an attribute describes: the real size when non-resident, else the value length.
uint64_t attributeDataSize(const ByteView &rec, int pos);

// Limits of one attribute search: the limits of the one attribute cursor.
using AttributeSearch = CursorLimits;

// Searches from the attribute at `start` for the first attribute whose type is one of `types`:
// step by attribute lengths; stop at the end marker 0xFFFFFFFF, a zero length, a position past
// the limit or after the step limit. Returns the position found, or -1.
int findAttribute(const ByteView &rec, int start, std::initializer_list<uint32_t> types,
                  const AttributeSearch &limits);
// The same, from the record's first attribute.
int findAttributeFromFirst(const ByteView &rec, std::initializer_list<uint32_t> types,
                           const AttributeSearch &limits);
