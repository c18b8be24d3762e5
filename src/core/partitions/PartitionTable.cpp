#include "partitions/PartitionTable.h"

#include "util/ByteView.h"

#include <QSet>
#include <vector>

namespace {

constexpr size_t kSector = 512;
constexpr size_t kGptArrayBytes = 16384;
constexpr size_t kGptEntryBytes = 128;
constexpr uint32_t kLargeSector = 4096;

bool isExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F; }

// Appends a partition given in table sectors of `unit` 512-byte sectors each.
void addPartition(QList<PartitionEntry> &out, int disk, uint64_t start, uint64_t count, uint64_t unit)
{
    PartitionEntry e;
    e.disk = disk;
    e.startSector = start * unit;
    e.sectorCount = count * unit;
    out.append(e);
}

// Walks an extended partition's EBR chain (table sectors of `unit` 512-byte sectors). A link that
// was already visited, or too many links, ends the chain; an unreadable EBR ends it too.
void walkExtendedChain(const TableDisk &d, int disk, uint64_t base, uint64_t unit, QList<PartitionEntry> &out)
{
    uint8_t ebr[kSector];
    QSet<uint64_t> visited;
    uint64_t link = base;
    for (int i = 0; i < partition_table::kMaxEbrLinks; ++i) {
        if (visited.contains(link) || !d.read(link * unit * kSector, ebr, kSector))
            return;
        visited.insert(link);
        ByteView b(ebr, sizeof ebr);
        const uint64_t start = link + b.u32(454);
        const uint32_t count = b.u32(458);
        if (start != 0 && count != 0)
            addPartition(out, disk, start, count, unit);
        if (!isExtendedType(b.u8(466)))
            return;
        link = base + b.u32(470);
    }
}

// Whether the sector at byte `offset` starts a volume: the 55 AA signature and the jump of an
// NTFS, FAT or exFAT boot sector.
bool bootSectorAt(const TableDisk &d, uint64_t offset)
{
    uint8_t sector[kSector];
    if (!d.read(offset, sector, kSector))
        return false;
    const ByteView b(sector, sizeof sector);
    return b.u16(510) == 0xAA55 && (b.u8(0) == 0xEB || b.u8(0) == 0xE9);
}

// Bytes per sector of the table of the open disk: the device's logical sector size when the
// platform tells it, else what the disk shows: a GPT header at byte 4096 rather than 512, or the
// first listed partition's boot sector at its start in 4096-byte rather than 512-byte sectors.
uint32_t tableSectorBytes(const TableDisk &d, const ByteView &mbr)
{
    const uint32_t told = d.toldSectorBytes;
    if (told == kSector || told == kLargeSector)
        return told;
    if (mbr.u8(450) == 0xEE) {
        uint8_t header[kSector];
        if (d.read(kSector, header, kSector) && ByteView(header, kSector).equals(0, "EFI PART", 8))
            return kSector;
        if (d.read(kLargeSector, header, kSector) && ByteView(header, kSector).equals(0, "EFI PART", 8))
            return kLargeSector;
        return kSector;
    }
    for (size_t off = 446; off <= 494; off += 16) {
        const uint32_t first = mbr.u32(off + 8);
        if (first == 0 || mbr.u32(off + 12) == 0 || isExtendedType(mbr.u8(off + 4)))
            continue;
        if (bootSectorAt(d, uint64_t(first) * kSector))
            return kSector;
        return bootSectorAt(d, uint64_t(first) * kLargeSector) ? kLargeSector : kSector;
    }
    return kSector;
}

} // namespace

QList<PartitionEntry> partition_table::parseGptEntries(const uint8_t *entries, size_t length, int disk,
                                                       uint32_t sectorBytes)
{
    // Every entry is examined, entry 0 included; empty entries are skipped, not ends.
    QList<PartitionEntry> out;
    ByteView array(entries, length);
    const uint64_t unit = sectorBytes / kSector;
    for (size_t i = 0; i < length / kGptEntryBytes; ++i) {
        ByteView entry = array.sub(i * kGptEntryBytes, kGptEntryBytes);
        const uint64_t first = entry.u64(32);
        const uint64_t last = entry.u64(40);
        if (first == 0 || last <= first)
            continue;
        addPartition(out, disk, first, last - first + 1, unit);
    }
    return out;
}

PartitionTable readPartitionTable(const TableDisk &d)
{
    const int disk = d.number;
    PartitionTable table;
    uint8_t mbr[kSector];
    if (!d.read(0, mbr, kSector))
        return table;
    ByteView b(mbr, sizeof mbr);
    if (b.u8(510) != 0x55 || b.u8(511) != 0xAA) {
        table.readable = true;
        return table;
    }
    table.diskSignature = b.u32(440);
    table.sectorBytes = tableSectorBytes(d, b);
    const uint64_t unit = table.sectorBytes / kSector;
    if (b.u8(450) == 0xEE) {
        // The entry array from LBA 2, as every partitioning tool writes it.
        std::vector<uint8_t> array(kGptArrayBytes);
        if (!d.read(2 * uint64_t(table.sectorBytes), array.data(), array.size()))
            return table;
        table.readable = true;
        table.partitions = partition_table::parseGptEntries(array.data(), array.size(), disk, table.sectorBytes);
        return table;
    }
    table.readable = true;
    for (size_t off = 446; off <= 494; off += 16) {
        ByteView entry = b.sub(off, 16);
        const uint32_t first = entry.u32(8);
        const uint32_t count = entry.u32(12);
        if (isExtendedType(entry.u8(4)))
            walkExtendedChain(d, disk, first, unit, table.partitions);
        else if (first != 0 && count != 0)
            addPartition(table.partitions, disk, first, count, unit);
    }
    return table;
}
