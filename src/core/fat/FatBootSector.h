#pragma once
// Boot sectors of FAT12/16/32 (BIOS parameter block) and exFAT (main boot region), decoded into
// the layout of the volume. All offsets are disk byte offsets.
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

enum class FatKind { Fat12, Fat16, Fat32, Exfat };

struct FatLayout {
    FatKind kind = FatKind::Fat32;
    uint64_t volumeOffset = 0;  // first byte of the volume
    uint64_t volumeBytes = 0;
    uint32_t bytesPerSector = 512;
    uint32_t clusterBytes = 0;
    uint64_t fatOffset = 0;     // first FAT
    uint64_t fatBytes = 0;      // one FAT
    uint32_t fatCount = 0;
    uint64_t rootDirOffset = 0; // FAT12/16: the fixed root directory
    uint32_t rootDirBytes = 0;
    uint64_t heapOffset = 0;    // cluster 2
    uint32_t clusterCount = 0;  // clusters 2 .. clusterCount + 1 exist
    uint32_t rootCluster = 0;   // FAT32 and exFAT
    bool fromBackup = false;    // the primary boot sector was unusable
    bool checksumMismatch = false; // exFAT: neither boot region checksum matched

    uint32_t lastCluster() const { return clusterCount + 1; }
    bool isCluster(uint32_t c) const { return c >= 2 && c <= lastCluster(); }
    uint64_t clusterOffset(uint32_t c) const { return heapOffset + uint64_t(c - 2) * clusterBytes; }
};

enum class BootError { None, Unreadable, NotFat, BadGeometry };

struct BootResult {
    FatLayout layout;
    BootError error = BootError::NotFat;
    uint64_t errorOffset = 0; // disk byte offset of the sector that failed
    bool ok() const { return error == BootError::None; }
};

// FAT12/16/32 from one boot sector at disk byte `sectorOffset` of a volume at `volumeOffset`;
// the FAT type follows from the cluster count.
BootResult decodeFatBootSector(const ByteView &sector, uint64_t volumeOffset, uint64_t sectorOffset);
// exFAT from the first sector of a boot region.
BootResult decodeExfatBootSector(const ByteView &sector, uint64_t volumeOffset, uint64_t sectorOffset);
// The exFAT boot checksum over the first 11 sectors of a boot region (flags and percent-in-use
// bytes left out); `region` holds 12 sectors, the 12th repeating the checksum.
bool exfatBootChecksumMatches(const ByteView &region, uint32_t bytesPerSector);

QString fatKindName(FatKind kind); // "FAT12", "FAT16", "FAT32", "exFAT"
