#pragma once
// exFAT directory entry sets: a file entry (0x85), its stream extension (0xC0) and name entries
// (0xC1), checked by the set checksum; deleted sets carry the same types with the in-use bit
// (0x80) cleared. Also the volume's allocation bitmap (0x81) and up-case table (0x82) entries.
#include "fat/FatEntry.h"
#include "util/ByteView.h"

#include <functional>
#include <vector>

constexpr uint8_t kExfatInUse = 0x80;
constexpr uint8_t kExfatBitmap = 0x81;
constexpr uint8_t kExfatUpcase = 0x82;
constexpr uint8_t kExfatFile = 0x85;
constexpr uint8_t kExfatStream = 0xC0;
constexpr uint8_t kExfatName = 0xC1;

// Checksum of an entry set of `entries` 32-byte entries (bytes 2-3 of the first left out). With
// `asInUse` the in-use bit of every type byte counts as set (how the set was written).
uint16_t exfatSetChecksum(const ByteView &set, size_t entries, bool asInUse);

// exFAT time stamp (date and time in one 32-bit value, plus 10 ms steps) into a stamp.
FatStamp exfatStamp(uint32_t stamp, uint8_t tenMs);

// Where the allocation bitmap and the up-case table of the root directory lie.
struct ExfatRootMeta {
    uint32_t bitmapCluster = 0;
    uint64_t bitmapBytes = 0;
    uint32_t upcaseCluster = 0;
    uint64_t upcaseBytes = 0;
    uint32_t upcaseChecksum = 0;
};
ExfatRootMeta findExfatRootMeta(const ByteView &dir);

// Decodes the entry sets of a directory's bytes in order up to the end marker (type 0): live sets
// whose checksum matches, and deleted ones too when `withDeleted` is set. `diskOffsetOf` maps an
// offset in `bytes` to the disk. `badSets` counts live sets that failed their checksum.
std::vector<FatEntry> decodeExfatDirectory(const ByteView &bytes, bool withDeleted,
                                           const std::function<uint64_t(size_t)> &diskOffsetOf, int *badSets);
