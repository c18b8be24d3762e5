#pragma once
// A disk that is one volume without a partition table (a partition image, a superfloppy USB
// stick): sector 0 is the volume's own boot sector, NTFS, FAT12/16/32 or exFAT; or the disk is
// one volume of a file system this program cannot read (ext4, XFS, ...), listed so that its scan
// can name it.
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

struct BareVolume {
    bool found = false;
    uint64_t sectorCount = 0; // 512-byte sectors, within the disk
    QString foreignName;      // a foreign volume: its file system
};

// The bare volume whose boot sector is `sector0` (512 bytes) on a disk of `diskSectors`
// sectors (0: unknown). A master boot record never passes: it has no sane volume geometry.
BareVolume bareVolumeAt(const uint8_t *sector0, uint64_t diskSectors);

// The disk as one volume of a file system named by foreignFileSystemName, from its first bytes
// `head` (as many as kForeignProbeBytes, or at least 4 KiB), on a disk of `diskSectors` sectors
// (0: unknown, never found). Only when sector 0 holds no partition table (no MBR entry, no GPT
// header), so a partitioned disk never passes for one volume.
BareVolume bareForeignVolume(const ByteView &head, uint64_t diskSectors);
