#pragma once
// A disk that is one volume without a partition table (a partition image, a superfloppy USB
// stick): sector 0 is the volume's own boot sector, NTFS, FAT12/16/32 or exFAT.
#include <cstdint>

struct BareVolume {
    bool found = false;
    uint64_t sectorCount = 0; // 512-byte sectors, within the disk
};

// The bare volume whose boot sector is `sector0` (512 bytes) on a disk of `diskSectors`
// sectors (0: unknown). A master boot record never passes: it has no sane volume geometry.
BareVolume bareVolumeAt(const uint8_t *sector0, uint64_t diskSectors);
