#pragma once
// The unallocated clusters of a volume, from its own allocation map (NTFS $Bitmap, FAT32 FAT).
#include "carve/CarveInput.h"
#include "carve/CarveTypes.h"

#include <vector>

struct VolumeFreeSpace {
    bool known = false;            // false: the file system could not be read, or its map not trusted (carve it whole)
    std::vector<ByteRange> ranges; // disk byte ranges of free clusters, ascending
    uint64_t freeBytes = 0;
};

// The free space of the volume at disk sector `startSector`, of which the disk holds `sectorCount`
// sectors: clusters its boot sector claims beyond them are not counted, and the allocation map is
// read a chunk at a time, so no field of the volume sizes a buffer.
VolumeFreeSpace volumeFreeSpace(const CarveInput::ReadFn &read, uint64_t startSector, uint64_t sectorCount);
