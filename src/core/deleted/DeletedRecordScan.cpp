#include "deleted/DeletedRecordScan.h"

#include "deleted/DeletedScan.h"
#include "deleted/MftSequentialReader.h"
#include "disk/RawReader.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"

#include <array>

namespace {

constexpr size_t kListBlockBytes = 4096;
constexpr size_t kBaseRecordReference = 0x20; // u64; 0 in a base record

// Position of an $ATTRIBUTE_LIST after the first attribute, or -1.
int findAttributeList(const ByteView &rec, int first)
{
    return findAttribute(rec, first, {attrAttributeList}, cursor::kDeletedList);
}

// Position of the first $FILE_NAME, skipping $STANDARD_INFORMATION and $ATTRIBUTE_LIST; or -1.
int findFirstFileName(const ByteView &rec, int first)
{
    AttributeCursor c(rec, cursor::kDeletedName, first);
    while (c.next()) {
        const uint32_t type = c.type();
        if (type != attrStandardInformation && type != attrAttributeList)
            return type == attrFileName ? c.position() : -1;
    }
    return -1;
}

// Size of the first $DATA from the first attribute on; false when there is none or its run list
// offset is outside 64..512.
bool findDataSize(const ByteView &rec, int first, int64_t &size)
{
    const int pos = findAttribute(rec, first, {attrData}, cursor::kMftData);
    if (pos < 0)
        return false;
    if (isNonResident(rec, pos)) {
        const uint16_t runList = rec.u16(size_t(pos) + 0x20);
        if (runList < 64 || runList > 512)
            return false;
        size = int64_t(rec.uintN(size_t(pos) + 0x30, 6));
    } else {
        size = int64_t(rec.uintN(size_t(pos) + 0x10, 3));
    }
    return true;
}

// The name, parent and size read from the records a list names belong to the file: they are
// kept in the entry of the base record (the one holding the list), whose row then carries the
// record number that the walker can copy.
void takeListedName(Recovery &r, uint32_t base, uint32_t reference)
{
    readListedName(r, reference);
    if (reference == base || reference >= uint32_t(r.mftRecords.size()))
        return;
    MftRecordInfo &listed = r.mftRecords[int(reference)];
    MftRecordInfo &entry = r.mftRecords[int(base)];
    entry.name = listed.name;
    entry.parentRecord = listed.parentRecord;
    listed.name.clear();
}

void takeListedSize(Recovery &r, uint32_t base, uint32_t reference)
{
    readListedSize(r, reference);
    if (reference != base && reference < uint32_t(r.mftRecords.size()))
        r.mftRecords[int(base)].size = r.mftRecords[int(reference)].size;
}

// Resident list: the $FILE_NAME entry names the record that holds the name; the first $DATA
// entry after it names the record that holds the size.
void followResidentList(Recovery &r, const ByteView &rec, int list, uint32_t base)
{
    const size_t begin = size_t(residentValuePos(rec, list));
    const size_t end = size_t(list) + rec.u16(size_t(list) + 0x10);
    bool nameRead = false;
    for (size_t pos = begin; pos < end && rec.has(pos, 4);) {
        const uint32_t type = rec.u32(pos);
        const uint16_t length = rec.u16(pos + 4);
        const uint32_t reference = rec.u32(pos + 16);
        if (length == 0)
            return;
        pos += length;
        if (!nameRead) {
            if (type == attrStandardInformation || type == attrAttributeList)
                continue;
            if (type != attrFileName)
                return;
            takeListedName(r, base, reference);
            nameRead = true;
        } else if (type == attrData) {
            takeListedSize(r, base, reference);
            return;
        }
    }
}

// Walks one 4096-byte block of a non-resident list for the first entry of `wanted`.
bool findListEntry(const ByteView &block, uint32_t wanted, uint32_t &reference)
{
    size_t pos = 0;
    for (;;) {
        const uint32_t type = block.u32(pos);
        if (type == 0)
            return false;
        if (type == wanted) {
            reference = block.u32(pos + 16);
            return true;
        }
        const uint16_t length = block.u16(pos + 4);
        if (length == 0)
            return false;
        pos += length;
        if (pos > 4069)
            return false;
    }
}

void followListBlock(Recovery &r, const ByteView &block, uint32_t base)
{
    uint32_t reference = 0;
    if (findListEntry(block, attrFileName, reference))
        takeListedName(r, base, reference);
    if (findListEntry(block, attrData, reference))
        takeListedSize(r, base, reference);
}

// Non-resident list: every 4096-byte block of every run is searched.
void followNonResidentList(Recovery &r, const ByteView &rec, int list, const ScanVolume &volume, uint32_t base)
{
    const size_t runList = size_t(list) + rec.u8(size_t(list) + 0x20);
    std::array<uint8_t, kListBlockBytes> block{};
    for (const DataRun &run : decodeRunList(rec, runList)) {
        const uint64_t kib = uint64_t(volume.sectorsPerCluster) * run.length / 2;
        const uint64_t blocks = (kib + 3) / 4;
        const uint64_t first = runFirstSector(volume.partitionStart, volume.sectorsPerCluster, run.lcn);
        for (uint64_t b = 0; b < blocks; ++b) {
            if (!ReadDisk4K(r, first * kSectorSize + b * kListBlockBytes, block.data()))
                continue;
            followListBlock(r, ByteView(block.data(), block.size()), base);
        }
    }
}

// Names the scan can use: those of deleted records and folders (rows and their parents) and the
// recycle-bin names "$R..." and "$I..." (pairs are made whatever the flags). The names of files
// in use are never shown, so they are not kept: 150,000 names cost time and memory.
bool isNeededName(const ByteView &rec, size_t value, int32_t flags)
{
    if (flags == 0 || flags == 2 || flags == 3)
        return true;
    const uint16_t second = rec.u16(value + kFnName + 2);
    return rec.u8(value + kFnNameLength) >= 2 && rec.u16(value + kFnName) == '$' && (second == 'R' || second == 'I');
}

} // namespace

QString scannedName(const ByteView &record, size_t valuePos)
{
    const int length = record.u8(valuePos + kFnNameLength);
    if (length == 0)
        return QString();
    return readNtfsName(record, valuePos + kFnName, length);
}

void takeFileName(const ByteView &rec, int attrPos, MftRecordInfo &entry, NameUse use)
{
    size_t value = size_t(residentValuePos(rec, attrPos));
    entry.parentRecord = rec.u32(value + kFnParent);
    if (rec.u8(value + kFnNamespace) == kDosNamespace) {
        const int next = attrPos + rec.u16(size_t(attrPos) + 4);
        value = size_t(residentValuePos(rec, next));
    }
    if (use == NameUse::Always || isNeededName(rec, value, entry.flags))
        entry.name = scannedName(rec, value);
}

void scanRecordForDeleted(Recovery &r, uint8_t *record, const ScanVolume &volume)
{
    const size_t size = mftRecordBytes(r);
    const ByteView raw(record, size);
    if (!passesFullCheck(raw))
        return;
    const uint32_t number = recordNumberOf(raw);
    if (number >= uint32_t(r.mftRecords.size()))
        return;
    applyUpdateSequence(record, size, UpdateSequenceKind::MftRecord);
    const ByteView rec(record, size);

    MftRecordInfo &entry = r.mftRecords[int(number)];
    entry.flags = recordFlags(rec);
    // An extension record holds attributes of its base record, which stands for the file.
    if (rec.u64(kBaseRecordReference) != 0)
        return;
    const int first = firstAttributeOffset(rec);
    if (first == 0 || first > 1020)
        return;

    const int list = findAttributeList(rec, first);
    if (list >= 0) {
        if (isNonResident(rec, list))
            followNonResidentList(r, rec, list, volume, number);
        else
            followResidentList(r, rec, list, number);
        return;
    }

    const int fileName = findFirstFileName(rec, first);
    if (fileName < 0)
        return;
    takeFileName(rec, fileName, entry, NameUse::WhenNeeded);
    if (entry.flags == 0 || entry.flags == 1)
        findDataSize(rec, first, entry.size);
}
