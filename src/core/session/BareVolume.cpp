#include "session/BareVolume.h"

#include "fat/FatBootSector.h"
#include "ntfs/BootSector.h"
#include "partitions/ForeignFileSystem.h"
#include "util/ByteView.h"

#include <algorithm>

namespace {

// Whether the first sectors hold an MBR with a partition entry, or a GPT header (512 or 4096
// bytes per sector).
bool hasPartitionTable(const ByteView &head)
{
    if (head.equals(512, "EFI PART", 8) || head.equals(4096, "EFI PART", 8))
        return true;
    if (head.u16(510) != 0xAA55)
        return false;
    for (size_t entry = 446; entry < 510; entry += 16)
        if (head.u8(entry + 4) != 0)
            return true;
    return false;
}

} // namespace

BareVolume bareForeignVolume(const ByteView &head, uint64_t diskSectors)
{
    BareVolume v;
    if (diskSectors == 0 || !head.has(0, 4096) || hasPartitionTable(head))
        return v;
    v.foreignName = foreignFileSystemName(head);
    v.found = !v.foreignName.isEmpty();
    v.sectorCount = v.found ? diskSectors : 0;
    return v;
}

BareVolume bareVolumeAt(const uint8_t *sector0, uint64_t diskSectors)
{
    const ByteView s(sector0, 512);
    uint64_t bytes = decodeNtfsBootSector(s).volumeBytes();
    if (bytes == 0) {
        const BootResult fat = decodeFatBootSector(s, 0, 0);
        const BootResult exfat = decodeExfatBootSector(s, 0, 0);
        bytes = fat.ok() ? fat.layout.volumeBytes : exfat.ok() ? exfat.layout.volumeBytes : 0;
    }
    BareVolume v;
    if (bytes == 0)
        return v;
    v.found = true;
    v.sectorCount = (bytes + 511) / 512;
    if (diskSectors != 0)
        v.sectorCount = std::min(v.sectorCount, diskSectors);
    return v;
}
