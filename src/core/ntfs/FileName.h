#pragma once
// The $FILE_NAME value (0x30) and the name rules shared by records and index entries.
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

constexpr uint8_t kDosNamespace = 2;

// Offsets inside a $FILE_NAME value (also the key of an index entry).
constexpr size_t kFnParent = 0x00;
constexpr size_t kFnCreated = 0x08;
constexpr size_t kFnModified = 0x10;
constexpr size_t kFnAccessed = 0x20;
constexpr size_t kFnNameLength = 0x40;
constexpr size_t kFnNamespace = 0x41;
constexpr size_t kFnName = 0x42;

// Reads `length` UTF-16LE code units at `offset`; the name ends early at the first zero unit
// from index 1 on and is always at least one unit long. Units outside the view end it too.
QString readNtfsName(const ByteView &view, size_t offset, int length);

// The same into `out` (room for max(1, length) units); returns the units written.
template <class Unit>
int readNtfsNameUnits(const ByteView &view, size_t offset, int length, Unit *out)
{
    const int units = length < 1 ? 1 : length;
    int n = 0;
    for (; n < units; ++n) {
        const size_t at = offset + 2 * size_t(n);
        if (!view.has(at, 2))
            break;
        const uint16_t unit = view.u16(at);
        if (unit == 0 && n >= 1)
            break;
        out[n] = Unit(unit);
    }
    return n;
}

// A $FILE_NAME attribute of a record, with the DOS rule applied.
struct FileNameInfo {
    bool found = false;
    int attrPos = -1;          // the attribute actually used
    uint32_t parentRecord = 0; // low 32 bits of the parent reference
    uint64_t created = 0;      // FILETIME
    uint64_t modified = 0;     // FILETIME
    uint64_t accessed = 0;     // FILETIME
    uint8_t nameSpace = 0;
    QString name;
};

// Reads the $FILE_NAME whose attribute sits at `attrPos`. When it holds a DOS (8.3) name, the
// attribute right after it is taken instead, without checking its type.
FileNameInfo readFileNameAt(const ByteView &rec, int attrPos);
