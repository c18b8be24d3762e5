#include "ntfs/BootSector.h"

uint64_t sectorsPerClusterOf(uint8_t encoded)
{
    if (encoded >= 0xF4)
        return uint64_t(1) << (256 - encoded);
    return encoded;
}

uint32_t recordBytesOf(int8_t encoded, uint64_t clusterBytes)
{
    if (encoded < 0) {
        const int shift = -int(encoded);
        return shift < 32 ? uint32_t(1) << shift : 0;
    }
    const uint64_t bytes = uint64_t(encoded) * clusterBytes;
    return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

BootSectorResult decodeNtfsBootSector(const ByteView &sector)
{
    BootSectorResult result;
    if (!sector.has(0, 512))
        return result;
    NtfsGeometry &g = result.geometry;
    g.bytesPerSector = sector.u16(0x0B);
    g.sectorsPerCluster = sectorsPerClusterOf(sector.u8(0x0D));
    g.totalSectors = sector.u64(0x28);
    g.mftCluster = sector.u64(0x30);
    g.mftMirrorCluster = sector.u64(0x38);
    g.mftRecordBytes = recordBytesOf(int8_t(sector.u8(0x40)), g.clusterBytes());
    g.indexRecordBytes = recordBytesOf(int8_t(sector.u8(0x44)), g.clusterBytes());
    const bool ntfs = sector.u8(0) == 0xEB && sector.u8(1) == 0x52 && sector.u8(2) == 0x90 && sector.u16(510) == 0xAA55;
    result.status = ntfs ? BootSectorStatus::Ok : BootSectorStatus::NotNtfs;
    return result;
}
