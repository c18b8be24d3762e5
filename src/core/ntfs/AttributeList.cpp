/*
 * Turns an $ATTRIBUTE_LIST attribute into entries that give, for each attribute of a spread-out
 * record, its type, first VCN, holding record and id. readAttributeList picks where the list's
 * bytes come from. A resident value is walked in place. A non-resident one is first gathered
 * cluster by cluster from its decoded runs and then walked. walkEntries parses the bytes the same
 * way in both cases.
 */
#include "ntfs/AttributeList.h"

#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "ntfs/Volume.h"

#include <algorithm>

namespace {

// Every entry must hold at least this many bytes, since the id at 0x18..0x19 is the last field
// read. A declared length below it ends the walk, which also stops a zero length from repeating
// one position.
constexpr size_t kEntryHeader = 0x1A;

std::vector<AttributeListEntry> walkEntries(const ByteView &list)
{
    std::vector<AttributeListEntry> entries;
    size_t pos = 0;
    while (list.has(pos, kEntryHeader)) {
        AttributeListEntry e;
        e.type = list.u32(pos);
        const uint16_t length = list.u16(pos + 4);
        if (e.type == 0 || length < kEntryHeader)
            break;
        e.firstVcn = list.u64(pos + 0x08);
        e.record = list.u32(pos + 0x10);
        e.attributeId = list.u16(pos + 0x18);
        entries.push_back(e);
        // The step is the entry's own length field, not kEntryHeader, so entries longer than the
        // fixed header are stepped over whole.
        pos += length;
    }
    return entries;
}

// The bytes of a non-resident list, run by run up to its real size; a cluster that cannot be
// read ends the list there.
std::vector<uint8_t> nonResidentListBytes(const Volume &volume, const ByteView &rec, int attrPos, bool &unreadable)
{
    // The cap keeps a damaged real size from growing the buffer without bound: with a real size of
    // 300 KiB, only the first 256 KiB are read.
    const uint64_t size = std::min<uint64_t>(nonResidentRealSize(rec, attrPos), kMaxAttributeListBytes);
    const uint64_t clusterBytes = uint64_t(volume.sectorsPerCluster()) * kSectorSize;
    std::vector<uint8_t> bytes;
    // With a zero cluster size every read would take nothing, so no bytes are returned.
    if (clusterBytes == 0)
        return bytes;
    for (const DataRun &run : decodeRunList(rec, size_t(runListPos(rec, attrPos)))) {
        const uint64_t offset = runFirstSector(volume.partitionStart, volume.sectorsPerCluster(), run.lcn) * kSectorSize;
        // Each cluster is read on its own, so a bad cluster keeps every byte before it; the size
        // test stops mid-run once the real size is reached.
        for (uint64_t c = 0; c < run.length && bytes.size() < size; ++c) {
            // The last cluster is read only in part: with 4096-byte clusters and a 5000-byte list,
            // the second read takes 904 bytes.
            const size_t take = size_t(std::min<uint64_t>(clusterBytes, size - bytes.size()));
            const size_t at = bytes.size();
            bytes.resize(at + take);
            if (!volume.readBytes(offset + c * clusterBytes, bytes.data() + at, take)) {
                // The room made for the failed read is dropped, so walkEntries sees only bytes
                // that were really read.
                bytes.resize(at);
                unreadable = true;
                return bytes;
            }
        }
    }
    return bytes;
}

} // namespace

std::vector<AttributeListEntry> readAttributeList(const Volume &volume, const ByteView &rec, int attrPos,
                                                  bool *unreadable)
{
    // A negative position gives no entries.
    if (attrPos < 0)
        return {};
    if (!isNonResident(rec, attrPos))
        return walkEntries(rec.sub(size_t(residentValuePos(rec, attrPos)), residentValueLength(rec, attrPos)));
    bool failed = false;
    const std::vector<uint8_t> bytes = nonResidentListBytes(volume, rec, attrPos, failed);
    // The flag is optional and is reported only on the non-resident path.
    if (unreadable)
        *unreadable = failed;
    return walkEntries(ByteView(bytes.data(), bytes.size()));
}
