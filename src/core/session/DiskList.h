#pragma once
// The disk list: one line per listed partition of every disk, then one line per disk.
#include <QString>
#include <cstdint>

struct Recovery;

// Rebuilds `partitions`, `disks` and `listLines` from all disks; leaves no disk open. Disks that
// do not open are named in one notice with the reason (missing, empty, not a disk image, damaged);
// a partition that runs past the end of its disk is marked on its line (see pastEndMark) and
// named in the notice. The permission notice only when no disk could be read for lack of rights.
void refreshDiskList(Recovery &r);

// The mark of a partition line whose partition runs past the end of its image file or disk.
QString pastEndMark(bool imageFile);

// Label of the file system starting at `startSector` of the open disk (NTFS, FAT, exFAT).
QString ReadVolumeLabel(Recovery &r, uint64_t startSector);
// The file system the volume at `startSector` of the open disk names in its first sectors
// ("NTFS", "FAT32", "exFAT", "ext4", ...); empty when they name none.
QString fileSystemNameAt(Recovery &r, uint64_t startSector);
// Mount text of a mounted volume of `disk` whose size is closest to `sectorCount`, else four blanks.
QString LetterBySize(Recovery &r, int disk, uint64_t sectorCount);
// Mount text of the partition of `disk` starting at `startSector`, empty when not mounted.
QString LetterFromMountedDevices(Recovery &r, int disk, uint64_t startSector);
// Size of disk n in sectors from its geometry (whole cylinders).
uint64_t DiskSectorCount(Recovery &r, int disk);

// Text of a partition line and of a disk line. `note` (when given) follows the size: what is
// wrong with the partition.
QString partitionLineText(int disk, const QString &letter, const QString &label, uint64_t sectorCount,
                          const QString &note = QString());
QString diskLineText(int disk, uint64_t bytes);

// A partition gets a line when it is larger than 8 MiB; the volume of a disk without a partition
// table (starting at sector 0) always gets one.
bool isListedPartition(uint64_t startSector, uint64_t sectorCount);
