#pragma once
// The unallocated clusters of a volume, from its own allocation map (NTFS $Bitmap, FAT32 FAT).
#include "carve/CarveInput.h"
#include "carve/CarveTypes.h"

#include <vector>

struct VolumeFreeSpace {
    bool known = false;            // false: the file system could not be read (carve it whole)
    std::vector<ByteRange> ranges; // disk byte ranges of free clusters, ascending
    uint64_t freeBytes = 0;
};

// The free space of the volume of `sectorCount` sectors at disk sector `startSector`.
VolumeFreeSpace volumeFreeSpace(const CarveInput::ReadFn &read, uint64_t startSector, uint64_t sectorCount);
