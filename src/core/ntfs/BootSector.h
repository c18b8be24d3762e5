#pragma once
// The NTFS boot sector: the one decoder of a volume's geometry.
#include "util/ByteView.h"

#include <cstdint>

// Geometry of an NTFS volume as its boot sector gives it.
struct NtfsGeometry {
    uint32_t bytesPerSector = 512;    // 0x0B
    uint64_t sectorsPerCluster = 0;   // 0x0D: 1..0x80 as is, 0xF4..0xFF meaning 2^(256 - n)
    uint32_t mftRecordBytes = 1024;   // 0x40: clusters when positive, 2^(-n) bytes when negative
    uint32_t indexRecordBytes = 4096; // 0x44: the same rule
    uint64_t totalSectors = 0;        // 0x28
    uint64_t mftCluster = 0;          // 0x30
    uint64_t mftMirrorCluster = 0;    // 0x38
    uint8_t sectorsPerClusterCode = 0; // 0x0D as stored

    uint64_t clusterBytes() const { return sectorsPerCluster * bytesPerSector; }
    // 512-byte sectors per cluster, the unit every sector number of the program counts in.
    uint64_t clusterSectors512() const { return clusterBytes() / 512; }
    // 512-byte sectors from the partition start to the $MFT: the cluster number's low 32 bits,
    // signed, as the volume scan has always taken it.
    int64_t mftStartSectors() const { return int64_t(clusterSectors512()) * int64_t(int32_t(uint32_t(mftCluster))); }
};

enum class BootSectorStatus { TooShort, NotNtfs, Ok };

struct BootSectorResult {
    BootSectorStatus status = BootSectorStatus::TooShort;
    NtfsGeometry geometry; // the fields as they stand, decoded unless the sector is too short
    bool ntfsOemId = false; // "NTFS    " at 3
    bool signature = false; // 55 AA at 510
    bool ok() const { return status == BootSectorStatus::Ok; }
    // Bytes of the volume, the backup boot sector after the counted sectors included; 0 unless
    // the sector names NTFS, ends in 55 AA and gives a sane sector size, cluster size and total.
    uint64_t volumeBytes() const;
};

// Decodes a boot sector. NTFS is recognised as the disk scan does: jump EB 52 90 and the 55 AA
// signature at 510; fewer than 512 bytes are too short.
BootSectorResult decodeNtfsBootSector(const ByteView &sector);

// Sectors per cluster from the byte at 0x0D (0xF4..0xFF: a power of two, 2^(256 - n)).
uint64_t sectorsPerClusterOf(uint8_t encoded);
// Size in bytes of an MFT or index record from its signed byte at 0x40 / 0x44.
uint32_t recordBytesOf(int8_t encoded, uint64_t clusterBytes);
