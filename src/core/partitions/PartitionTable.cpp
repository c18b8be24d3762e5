#include "partitions/PartitionTable.h"

#include "disk/RawReader.h"
#include "state/Recovery.h"
#include "util/ByteView.h"

#include <QSet>
#include <vector>

namespace {

constexpr size_t kSector = 512;
constexpr size_t kGptArrayBytes = 16384;
constexpr size_t kGptEntryBytes = 128;

bool isExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F; }

void addPartition(QList<PartitionEntry> &out, int disk, uint64_t start, uint64_t count)
{
    PartitionEntry e;
    e.disk = disk;
    e.startSector = start;
    e.sectorCount = count;
    out.append(e);
}

// Walks an extended partition's EBR chain. A link that was already visited, or too many links,
// ends the chain; an unreadable EBR ends it too.
void walkExtendedChain(Recovery &r, int disk, uint64_t base, QList<PartitionEntry> &out)
{
    uint8_t ebr[kSector];
    QSet<uint64_t> visited;
    uint64_t link = base;
    for (int i = 0; i < partition_table::kMaxEbrLinks; ++i) {
        if (visited.contains(link) || !ReadDisk512(r, link * kSector, ebr))
            return;
        visited.insert(link);
        ByteView b(ebr, sizeof ebr);
        const uint64_t start = link + b.u32(454);
        const uint32_t count = b.u32(458);
        if (start != 0 && count != 0)
            addPartition(out, disk, start, count);
        if (!isExtendedType(b.u8(466)))
            return;
        link = base + b.u32(470);
    }
}

} // namespace

QList<PartitionEntry> partition_table::parseGptEntries(const uint8_t *entries, size_t length, int disk)
{
    // Every entry is examined, entry 0 included; empty entries are skipped, not ends.
    QList<PartitionEntry> out;
    ByteView array(entries, length);
    for (size_t i = 0; i < length / kGptEntryBytes; ++i) {
        ByteView entry = array.sub(i * kGptEntryBytes, kGptEntryBytes);
        const uint64_t first = entry.u64(32);
        const uint64_t last = entry.u64(40);
        if (first == 0 || last <= first)
            continue;
        addPartition(out, disk, first, last - first + 1);
    }
    return out;
}

PartitionTable readPartitionTable(Recovery &r, int disk)
{
    PartitionTable table;
    uint8_t mbr[kSector];
    if (!ReadDisk512(r, 0, mbr))
        return table;
    ByteView b(mbr, sizeof mbr);
    if (b.u8(510) != 0x55 || b.u8(511) != 0xAA) {
        table.readable = true;
        return table;
    }
    table.diskSignature = b.u32(440);
    if (b.u8(450) == 0xEE) {
        std::vector<uint8_t> array(kGptArrayBytes);
        if (!ReadDisk16K(r, 1024, array.data()))
            return table;
        table.readable = true;
        table.partitions = partition_table::parseGptEntries(array.data(), array.size(), disk);
        return table;
    }
    table.readable = true;
    for (size_t off = 446; off <= 494; off += 16) {
        ByteView entry = b.sub(off, 16);
        const uint32_t first = entry.u32(8);
        const uint32_t count = entry.u32(12);
        if (isExtendedType(entry.u8(4)))
            walkExtendedChain(r, disk, first, table.partitions);
        else if (first != 0 && count != 0)
            addPartition(table.partitions, disk, first, count);
    }
    return table;
}
