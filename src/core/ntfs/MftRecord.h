#pragma once
// The MFT record (1024 bytes, or 4096 on volumes with 4096-byte sectors): header fields, the update
// sequence, and lookup by record number.
#include "util/ByteView.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kMftRecordSize = 1024;     // the usual record size
constexpr size_t kMaxMftRecordSize = 4096;  // the largest record size read
constexpr size_t kIndexRecordSize = 4096;
constexpr size_t kSectorSize = 512;         // unit of sector numbers, and the update-sequence stride
constexpr uint32_t kRootRecord = 5;
constexpr uint32_t kAttributeEnd = 0xFFFFFFFF;

// Header offsets of an MFT record.
constexpr size_t kRecordUpdateSequenceOffset = 0x04; // u16, where the update sequence array lies
constexpr size_t kRecordUpdateSequenceCount = 0x06;  // u16, entries: the USN and one per 512 bytes
constexpr size_t kRecordFirstAttribute = 0x14; // u16
constexpr size_t kRecordFlags = 0x16;          // u16
constexpr size_t kRecordNumber = 0x2C;         // u32, only in records whose array starts at 0x30 or later

// Whether `bytes` is a record size this reader handles: a power of two from 1024 to 4096.
constexpr bool isSupportedRecordSize(uint32_t bytes)
{
    return bytes >= kMftRecordSize && bytes <= kMaxMftRecordSize && (bytes & (bytes - 1)) == 0;
}

// One MFT record as read from disk: the first `size` bytes of `bytes`.
struct MftRecordImage {
    std::array<uint8_t, kMaxMftRecordSize> bytes{};
    uint32_t size = kMftRecordSize;
    uint64_t sector = 0; // absolute first sector of the record
    ByteView view() const { return ByteView(bytes.data(), size); }
};

enum class UpdateSequenceKind { MftRecord, IndexRecord };

// Where a record's header puts its update sequence array: `count` u16 entries from `offset`, the
// first the update sequence number (USN), entry k the true last two bytes of 512-byte stride k.
struct UpdateSequenceArray {
    size_t offset = 0;
    size_t count = 0;
};

// The array named by the header (offset at 0x04, count at 0x06) when it is sound: the offset even
// and past the fixed header fields (0x2A in an MFT record, 0x28 in an index record), the count one
// more than the strides of a record of `recordBytes`, and the array inside the header (before the
// first attribute, or before the first index entry) and inside the record. A `recordBytes` of 0
// stands for any supported MFT record size, for callers holding only a record's first sector.
// MFT records come in two layouts: the array at 0x30 after the record's own number at 0x2C, or
// (older writers) the array at 0x2A and no number.
bool findUpdateSequenceArray(const ByteView &record, UpdateSequenceKind kind, size_t recordBytes,
                             UpdateSequenceArray &array);

// Restores the last two bytes of every 512-byte stride of the record (the formatting tools use
// 512-byte strides whatever the disk's sector size) from the array its header names. Strides
// beyond `size` are left alone; nothing is compared. False, with nothing changed, when the header
// names no sound array.
bool applyUpdateSequence(uint8_t *image, size_t size, UpdateSequenceKind kind);

// Record checks on a record image before its update sequence is applied. A view shorter than
// 1024 bytes holds the first sector of a record of any supported size.
// Full check: "FILE", a sound array, and its u16 USN equals the u16 at 0x1FE.
bool passesFullCheck(const ByteView &record);
// Quick check: "FILE", a sound array, and byte 0x1FE equals the USN's first byte.
bool passesQuickCheck(const ByteView &record);
// Whether the header holds the record's own number at 0x2C (its array starts at 0x30 or later).
bool carriesRecordNumber(const ByteView &record);
// Whether the record can be record n: its number is n; a record without a number (older layout)
// can, unless n is a system record (0 to 11) whose fixed name its first $FILE_NAME does not hold.
bool isRecordNumbered(const ByteView &record, uint32_t n);
// The check holds and the record can be record n.
bool passesFullCheckAs(const ByteView &record, uint32_t n);
bool passesQuickCheckAs(const ByteView &record, uint32_t n);
// The record's number: the one it carries, else `position` (its place in the $MFT).
uint32_t recordNumberAt(const ByteView &record, uint32_t position);

inline uint16_t recordFlags(const ByteView &record) { return record.u16(kRecordFlags); }
// The number at 0x2C; meaningful only when carriesRecordNumber.
inline uint32_t recordNumberOf(const ByteView &record) { return record.u32(kRecordNumber); }
inline uint16_t firstAttributeOffset(const ByteView &record) { return record.u16(kRecordFirstAttribute); }

// What the flags at 0x16 make of a record: 0, 1 and 9 a file, 2 and 3 a directory.
enum class RecordKind { File, Directory, Other };
RecordKind recordKindOf(uint16_t flags);
// Flags 1 (file in use) and 3 (directory in use).
inline bool isInUse(uint16_t flags) { return flags == 1 || flags == 3; }

