/*
 * Decodes the fields of an NTFS boot sector into geometry and judges whether the sector looks like
 * NTFS. decodeNtfsBootSector reads every field once the sector has 512 bytes, whatever status it
 * then gives. volumeBytes applies stricter checks before turning the sector count into a byte
 * size.
 */
#include "ntfs/BootSector.h"

namespace {
bool isPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }
} // namespace

uint64_t sectorsPerClusterOf(uint8_t encoded)
{
    // 0xF4 gives 2^12 = 4096 sectors and 0xFF gives 2; codes 0x81..0xF3 come back unchanged.
    if (encoded >= 0xF4)
        return uint64_t(1) << (256 - encoded);
    return encoded;
}

uint32_t recordBytesOf(int8_t encoded, uint64_t clusterBytes)
{
    if (encoded < 0) {
        const int shift = -int(encoded);
        // -10 gives 1 << 10 = 1024 bytes; a shift of 32 or more would overflow, so those codes
        // give 0.
        return shift < 32 ? uint32_t(1) << shift : 0;
    }
    const uint64_t bytes = uint64_t(encoded) * clusterBytes;
    // Positive codes count clusters: 1 with 4096-byte clusters gives 4096; a product beyond 32
    // bits gives 0.
    return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

BootSectorResult decodeNtfsBootSector(const ByteView &sector)
{
    BootSectorResult result;
    if (!sector.has(0, 512))
        return result;
    NtfsGeometry &g = result.geometry;
    g.bytesPerSector = sector.u16(0x0B);
    g.sectorsPerClusterCode = sector.u8(0x0D);
    g.sectorsPerCluster = sectorsPerClusterOf(g.sectorsPerClusterCode);
    g.totalSectors = sector.u64(0x28);
    g.mftCluster = sector.u64(0x30);
    g.mftMirrorCluster = sector.u64(0x38);
    g.mftRecordBytes = recordBytesOf(int8_t(sector.u8(0x40)), g.clusterBytes());
    g.indexRecordBytes = recordBytesOf(int8_t(sector.u8(0x44)), g.clusterBytes());
    result.ntfsOemId = sector.equals(3, "NTFS    ", 8);
    result.signature = sector.u16(510) == 0xAA55;
    // The OEM id is recorded but does not decide the status; only the jump bytes and the signature
    // do.
    const bool ntfs = sector.u8(0) == 0xEB && sector.u8(1) == 0x52 && sector.u8(2) == 0x90 && result.signature;
    result.status = ntfs ? BootSectorStatus::Ok : BootSectorStatus::NotNtfs;
    return result;
}

uint64_t BootSectorResult::volumeBytes() const
{
    const NtfsGeometry &g = geometry;
    if (status == BootSectorStatus::TooShort || !ntfsOemId || !signature)
        return 0;
    // Every sectors-per-cluster code that decodes to a power of two is one of 1..128 or 0xF4..0xFF.
    if (g.bytesPerSector < 256 || g.bytesPerSector > 4096 || !isPowerOfTwo(g.bytesPerSector) ||
        !isPowerOfTwo(g.sectorsPerCluster) || g.totalSectors == 0 || g.totalSectors > (uint64_t(1) << 52) / g.bytesPerSector)
        return 0;
    // The cap above keeps this product near 2^52, far from overflow; 2047 counted sectors of 512
    // bytes give 2048 x 512 = 1 MiB.
    return (g.totalSectors + 1) * g.bytesPerSector;
}
