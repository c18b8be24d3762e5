#include "ntfs/AttributeList.h"

#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "ntfs/Volume.h"

#include <array>

namespace {

std::vector<AttributeListEntry> walkEntries(const ByteView &list, size_t maxOffset)
{
    std::vector<AttributeListEntry> entries;
    size_t pos = 0;
    while (pos <= maxOffset && list.has(pos, 0x18)) {
        AttributeListEntry e;
        e.type = list.u32(pos);
        const uint16_t length = list.u16(pos + 4);
        if (e.type == 0 || length == 0)
            break;
        e.record = list.u32(pos + 0x10);
        entries.push_back(e);
        pos += length;
    }
    return entries;
}

} // namespace

std::vector<AttributeListEntry> readAttributeList(const Volume &volume, const ByteView &rec, int attrPos)
{
    if (attrPos < 0)
        return {};
    if (!isNonResident(rec, attrPos)) {
        const ByteView value = rec.sub(size_t(residentValuePos(rec, attrPos)), residentValueLength(rec, attrPos));
        return walkEntries(value, 999);
    }
    for (const DataRun &run : decodeRunList(rec, size_t(runListPos(rec, attrPos)))) {
        if (run.length * uint64_t(volume.sectorsPerCluster()) / 2 < 1)
            continue;
        std::array<uint8_t, kIndexRecordSize> block;
        const uint64_t sector = runFirstSector(volume.partitionStart, volume.sectorsPerCluster(), run.lcn);
        if (!volume.readBytes(sector * kSectorSize, block.data(), block.size()))
            return {};
        return walkEntries(ByteView(block.data(), block.size()), 4079);
    }
    return {};
}

ListedParts listedPartsOf(const std::vector<AttributeListEntry> &entries)
{
    ListedParts parts;
    size_t i = 0;
    while (i < entries.size() && (entries[i].type == attrStandardInformation || entries[i].type == attrAttributeList))
        ++i;
    if (i == entries.size() || entries[i].type != attrFileName)
        return parts;
    parts.valid = true;
    parts.fileName = entries[i].record;
    for (++i; i < entries.size(); ++i) {
        const uint32_t type = entries[i].type;
        if (type == attrData && !parts.data)
            parts.data = entries[i].record;
        else if (type == attrIndexAllocation && !parts.indexAllocation)
            parts.indexAllocation = entries[i].record;
        else if (type == attrIndexRoot && !parts.indexRoot)
            parts.indexRoot = entries[i].record;
    }
    return parts;
}
