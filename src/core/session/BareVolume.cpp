#include "session/BareVolume.h"

#include "fat/FatBootSector.h"
#include "partitions/ForeignFileSystem.h"
#include "util/ByteView.h"

#include <algorithm>

namespace {

bool isPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Bytes of an NTFS volume from its boot sector, 0 when the sector is not a sane NTFS one.
uint64_t ntfsVolumeBytes(const ByteView &s)
{
    if (!s.equals(3, "NTFS    ", 8) || s.u16(510) != 0xAA55)
        return 0;
    const uint32_t bps = s.u16(11);
    const uint8_t spc = s.u8(13); // 0xF4..0xFF: 2^(256 - value) sectors per cluster
    const uint64_t sectors = s.u64(40);
    const bool clusterOk = spc >= 0xF4 || (spc <= 128 && isPowerOfTwo(spc));
    if (bps < 256 || bps > 4096 || !isPowerOfTwo(bps) || !clusterOk || sectors == 0 ||
        sectors > (uint64_t(1) << 52) / bps)
        return 0;
    return (sectors + 1) * bps; // the backup boot sector follows the counted sectors
}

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
    uint64_t bytes = ntfsVolumeBytes(s);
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
