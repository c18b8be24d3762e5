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

// The BIOS parameter block of a FAT12/16/32 boot sector, each field as stored (0 where the
// sector is too short to hold it).
struct FatBpb {
    uint16_t bytesPerSector = 0;    // 11
    uint8_t sectorsPerCluster = 0;  // 13
    uint16_t reservedSectors = 0;   // 14
    uint8_t fatCount = 0;           // 16
    uint16_t rootEntries = 0;       // 17
    uint16_t totalSectors16 = 0;    // 19
    uint16_t fatSectors16 = 0;      // 22
    uint32_t totalSectors32 = 0;    // 32
    uint32_t fatSectors32 = 0;      // 36: FAT32
    uint32_t rootCluster = 0;       // 44: FAT32

    uint64_t totalSectors() const { return totalSectors16 ? totalSectors16 : totalSectors32; }
    uint64_t fatSectors() const { return fatSectors16 ? fatSectors16 : fatSectors32; }
};

// The fields of an exFAT boot sector, as stored (sector counts in units of its own sectors).
struct ExfatBootFields {
    uint64_t volumeSectors = 0;          // 72
    uint32_t fatOffset = 0;              // 80
    uint32_t fatLength = 0;              // 84
    uint32_t heapOffset = 0;             // 88
    uint32_t clusterCount = 0;           // 92
    uint32_t rootCluster = 0;            // 96
    uint8_t bytesPerSectorShift = 0;     // 108
    uint8_t sectorsPerClusterShift = 0;  // 109
    uint8_t fatCount = 0;                // 110
};

FatBpb decodeFatBpb(const ByteView &sector);
ExfatBootFields decodeExfatBootFields(const ByteView &sector);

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
