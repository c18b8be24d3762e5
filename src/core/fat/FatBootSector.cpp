#include "fat/FatBootSector.h"

namespace {

bool isPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

BootResult failure(BootError error, uint64_t offset)
{
    BootResult r;
    r.error = error;
    r.errorOffset = offset;
    return r;
}

bool hasJump(const ByteView &s) { return (s.u8(0) == 0xEB && s.u8(2) == 0x90) || s.u8(0) == 0xE9; }

} // namespace

FatBpb decodeFatBpb(const ByteView &s)
{
    FatBpb b;
    b.bytesPerSector = s.u16(11);
    b.sectorsPerCluster = s.u8(13);
    b.reservedSectors = s.u16(14);
    b.fatCount = s.u8(16);
    b.rootEntries = s.u16(17);
    b.totalSectors16 = s.u16(19);
    b.fatSectors16 = s.u16(22);
    b.totalSectors32 = s.u32(32);
    b.fatSectors32 = s.u32(36);
    b.rootCluster = s.u32(44);
    return b;
}

ExfatBootFields decodeExfatBootFields(const ByteView &s)
{
    ExfatBootFields f;
    f.volumeSectors = s.u64(72);
    f.fatOffset = s.u32(80);
    f.fatLength = s.u32(84);
    f.heapOffset = s.u32(88);
    f.clusterCount = s.u32(92);
    f.rootCluster = s.u32(96);
    f.bytesPerSectorShift = s.u8(108);
    f.sectorsPerClusterShift = s.u8(109);
    f.fatCount = s.u8(110);
    return f;
}

BootResult decodeFatBootSector(const ByteView &s, uint64_t volumeOffset, uint64_t sectorOffset)
{
    if (!s.has(0, 512) || !hasJump(s) || s.u16(510) != 0xAA55 || s.equals(3, "EXFAT   ", 8) ||
        s.equals(3, "NTFS    ", 8))
        return failure(BootError::NotFat, sectorOffset);
    const FatBpb b = decodeFatBpb(s);
    const uint32_t bps = b.bytesPerSector;
    const uint32_t spc = b.sectorsPerCluster;
    const uint32_t reserved = b.reservedSectors;
    const uint32_t fats = b.fatCount;
    const uint32_t rootEntries = b.rootEntries;
    const uint64_t total = b.totalSectors();
    const uint64_t fatSectors = b.fatSectors();
    if (bps < 512 || bps > 4096 || !isPowerOfTwo(bps) || !isPowerOfTwo(spc) || reserved == 0 || fats == 0 ||
        fats > 4 || fatSectors == 0 || total == 0)
        return failure(BootError::BadGeometry, sectorOffset);
    const uint64_t rootSectors = (uint64_t(rootEntries) * 32 + bps - 1) / bps;
    const uint64_t meta = reserved + uint64_t(fats) * fatSectors + rootSectors;
    if (meta >= total)
        return failure(BootError::BadGeometry, sectorOffset);
    const uint64_t clusters = (total - meta) / spc;
    BootResult r;
    FatLayout &l = r.layout;
    l.kind = clusters < 4085 ? FatKind::Fat12 : clusters < 65525 ? FatKind::Fat16 : FatKind::Fat32;
    if (l.kind == FatKind::Fat32 && (b.fatSectors16 != 0 || rootEntries != 0))
        return failure(BootError::BadGeometry, sectorOffset);
    const uint64_t entryBits = l.kind == FatKind::Fat12 ? 12 : l.kind == FatKind::Fat16 ? 16 : 32;
    if ((clusters + 2) * entryBits > fatSectors * bps * 8 || clusters > 0x0FFFFFF5)
        return failure(BootError::BadGeometry, sectorOffset); // the FAT cannot map every cluster
    l.volumeOffset = volumeOffset;
    l.volumeBytes = total * bps;
    l.bytesPerSector = bps;
    l.clusterBytes = bps * spc;
    l.fatOffset = volumeOffset + uint64_t(reserved) * bps;
    l.fatBytes = fatSectors * bps;
    l.fatCount = fats;
    l.rootDirOffset = l.fatOffset + fats * l.fatBytes;
    l.rootDirBytes = uint32_t(rootSectors * bps);
    l.heapOffset = l.rootDirOffset + l.rootDirBytes;
    l.clusterCount = uint32_t(clusters);
    l.rootCluster = l.kind == FatKind::Fat32 ? b.rootCluster & 0x0FFFFFFF : 0;
    if (l.kind == FatKind::Fat32 && !l.isCluster(l.rootCluster))
        return failure(BootError::BadGeometry, sectorOffset);
    r.error = BootError::None;
    return r;
}

BootResult decodeExfatBootSector(const ByteView &s, uint64_t volumeOffset, uint64_t sectorOffset)
{
    if (!s.has(0, 512) || !s.equals(3, "EXFAT   ", 8) || s.u16(510) != 0xAA55)
        return failure(BootError::NotFat, sectorOffset);
    const ExfatBootFields f = decodeExfatBootFields(s);
    const uint32_t bpsShift = f.bytesPerSectorShift;
    const uint32_t spcShift = f.sectorsPerClusterShift;
    const uint64_t volumeSectors = f.volumeSectors;
    const uint64_t fatOffset = f.fatOffset;
    const uint64_t fatLength = f.fatLength;
    const uint64_t heap = f.heapOffset;
    const uint64_t clusters = f.clusterCount;
    const uint32_t fats = f.fatCount;
    if (bpsShift < 9 || bpsShift > 12 || bpsShift + spcShift > 25 || fatOffset < 24 || fatLength == 0 ||
        heap < fatOffset + fatLength || clusters == 0 || clusters > 0xFFFFFFF5 || fats < 1 || fats > 2 ||
        (clusters + 2) * 4 > fatLength << bpsShift)
        return failure(BootError::BadGeometry, sectorOffset);
    BootResult r;
    FatLayout &l = r.layout;
    l.kind = FatKind::Exfat;
    l.volumeOffset = volumeOffset;
    l.bytesPerSector = 1u << bpsShift;
    l.volumeBytes = volumeSectors << bpsShift;
    l.clusterBytes = 1u << (bpsShift + spcShift);
    l.fatOffset = volumeOffset + (fatOffset << bpsShift);
    l.fatBytes = fatLength << bpsShift;
    l.fatCount = fats;
    l.heapOffset = volumeOffset + (heap << bpsShift);
    l.clusterCount = uint32_t(clusters);
    l.rootCluster = f.rootCluster;
    if (!l.isCluster(l.rootCluster))
        return failure(BootError::BadGeometry, sectorOffset);
    r.error = BootError::None;
    return r;
}

bool exfatBootChecksumMatches(const ByteView &region, uint32_t bytesPerSector)
{
    const size_t covered = size_t(bytesPerSector) * 11;
    if (!region.has(0, covered + bytesPerSector))
        return false;
    uint32_t sum = 0;
    for (size_t i = 0; i < covered; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region.u8(i);
    }
    for (size_t i = covered; i < covered + bytesPerSector; i += 4)
        if (region.u32(i) != sum)
            return false;
    return true;
}

QString fatKindName(FatKind kind)
{
    switch (kind) {
    case FatKind::Fat12: return QStringLiteral("FAT12");
    case FatKind::Fat16: return QStringLiteral("FAT16");
    case FatKind::Fat32: return QStringLiteral("FAT32");
    case FatKind::Exfat: return QStringLiteral("exFAT");
    }
    return {};
}
