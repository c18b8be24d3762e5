#pragma once
// The 1024-byte MFT record: header fields, the update sequence, and lookup by record number.
#include "util/ByteView.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kMftRecordSize = 1024;
constexpr size_t kIndexRecordSize = 4096;
constexpr size_t kSectorSize = 512;
constexpr uint32_t kRootRecord = 5;
constexpr uint32_t kAttributeEnd = 0xFFFFFFFF;

// Header offsets of an MFT record.
constexpr size_t kRecordFirstAttribute = 0x14; // u16
constexpr size_t kRecordFlags = 0x16;          // u16
constexpr size_t kRecordNumber = 0x2C;         // u32
constexpr size_t kRecordUsn = 0x30;            // u16, the update sequence array follows

// One MFT record as read from disk.
struct MftRecordImage {
    std::array<uint8_t, kMftRecordSize> bytes{};
    uint64_t sector = 0; // absolute first sector of the record
    ByteView view() const { return ByteView(bytes.data(), bytes.size()); }
};

enum class UpdateSequenceKind { MftRecord, IndexRecord };

// Restores the last two bytes of each sector from the update sequence array:
// MFT record: bytes 0x1FE/0x3FE from the entries at 0x32/0x34 (array always at 0x30);
// index record: the end of sector k (1..8) from the entry at 0x28 + 2k. Sectors beyond
// `size` are left alone; nothing is compared.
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

