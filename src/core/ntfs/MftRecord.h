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
constexpr size_t kRecordFirstAttribute = 0x14; // u16
constexpr size_t kRecordFlags = 0x16;          // u16
constexpr size_t kRecordNumber = 0x2C;         // u32
constexpr size_t kRecordUsn = 0x30;            // u16, the update sequence array follows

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

// Restores the last two bytes of every 512-byte stride k (1..size/512) from the update sequence
// array, as the formatting tools write it whatever the disk's sector size: MFT record: the
// entry at 0x30 + 2k (1024 bytes: 0x1FE/0x3FE from 0x32/0x34); index record: the entry at
// 0x28 + 2k. Strides beyond `size` are left alone; nothing is compared.
void applyUpdateSequence(uint8_t *image, size_t size, UpdateSequenceKind kind);

// Record checks on a record image before its update sequence is applied.
// Full check: "FILE" and the u16 USN at 0x30 equals the u16 at 0x1FE.
bool passesFullCheck(const ByteView &record);
// Quick check: "FILE" and byte 0x1FE equals byte 0x30.
bool passesQuickCheck(const ByteView &record);
// The check holds and the record number at 0x2C is n.
bool passesFullCheckAs(const ByteView &record, uint32_t n);
bool passesQuickCheckAs(const ByteView &record, uint32_t n);

inline uint16_t recordFlags(const ByteView &record) { return record.u16(kRecordFlags); }
inline uint32_t recordNumberOf(const ByteView &record) { return record.u32(kRecordNumber); }
inline uint16_t firstAttributeOffset(const ByteView &record) { return record.u16(kRecordFirstAttribute); }

// What the flags at 0x16 make of a record: 0, 1 and 9 a file, 2 and 3 a directory.
enum class RecordKind { File, Directory, Other };
RecordKind recordKindOf(uint16_t flags);
// Flags 1 (file in use) and 3 (directory in use).
inline bool isInUse(uint16_t flags) { return flags == 1 || flags == 3; }

