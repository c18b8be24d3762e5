// Boot-sector tests and the volume-label lookups (NTFS $Volume, FAT12/16/32, exFAT) of a
// volume starting at sector 0 of the fuzzed disk.
#include "FuzzSupport.h"

#include "disk/DiskList.h"
#include "disk/RawReader.h"
#include "fat/FatLabel.h"
#include "partitions/BootSector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEngine e(data, size);
    uint8_t boot[512];
    ReadDisk512(*e.r, 0, boot);
    isNtfsBootSector(boot);
    isFat32BootSector(boot);
    isExfatBootSector(boot);
    isJumpBootSector(boot);
    ReadVolumeLabel(*e.r, 0);
    readFatVolumeLabel(*e.r, 0);
    return 0;
}
