#pragma once
// FAT12/16/32 directory entries: 32-byte short (8.3) entries and the long-name entries before
// them, decoded from a directory's bytes into FatEntry values.
#include "fat/FatEntry.h"
#include "util/ByteView.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

constexpr uint8_t kFatDeletedMark = 0xE5;
constexpr uint8_t kFatLongNameAttr = 0x0F;
constexpr uint8_t kFatVolumeAttr = 0x08;
constexpr uint8_t kFatDirectoryAttr = 0x10;

// Checksum of an 8.3 name (11 bytes) kept in each of its long-name entries.
uint8_t shortNameChecksum(const ByteView &entry);
// The 8.3 name of a short entry: OEM code page (GBK), blanks dropped, the lower-case flags of
// byte 12 applied (0x08 name, 0x10 extension); 0x05 as first byte stands for 0xE5. A deleted
// entry's lost first character shows as "_".
QString shortEntryName(const ByteView &entry, bool deleted);
// DOS date (and time: two-second steps) into a stamp; an all-zero date is none.
FatStamp dosStamp(uint16_t date, uint16_t time);

// Decodes the entries of a directory's bytes in order: live entries up to the end marker (first
// byte 0), deleted ones (first byte 0xE5) too when `withDeleted` is set; "." and "..", volume
// labels and long-name entries that no short entry claims are left out. `highClusterWord`: FAT32
// (bytes 20-21 hold the high half of the first cluster). `diskOffsetOf` maps an offset in `bytes`
// to the disk.
std::vector<FatEntry> decodeFatDirectory(const ByteView &bytes, bool withDeleted, bool highClusterWord,
                                         const std::function<uint64_t(size_t)> &diskOffsetOf);

// The long-name entries a directory cluster ends with, which no short entry follows in it (a set
// that goes on in the folder's next cluster): how many, their checksum, whether deleted.
struct OpenLongNameSet {
    int entries = 0;
    uint8_t checksum = 0;
    bool deleted = false;
};
OpenLongNameSet openSetAtEnd(const ByteView &cluster);
// Whether `cluster` begins with what closes `open`: more entries of its set (same checksum and
// deletion, at most 20 in all), then a short entry that is deleted (or not) as they are.
bool closesOpenSet(const ByteView &cluster, const OpenLongNameSet &open);
