#include "deleted/DeletedRecordScan.h"

#include "deleted/DeletedScan.h"
#include "deleted/MftSequentialReader.h"
#include "session/RawReader.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "state/MftRecordReads.h"
#include "ntfs/RecordAttributes.h"
#include "ntfs/StandardInformation.h"
#include "state/Recovery.h"
#include "state/RecoveryVolume.h"

#include <algorithm>

namespace {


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

// A record whose attributes an attribute list spreads over extension records: the name, parent
// and size from whichever record holds them belong to the base record (the one holding the
// list), whose row then carries the record number that the walker can copy.
void takeListedAttributes(Recovery &r, const uint8_t *record, uint32_t number, const ScanVolume &volume)
{
    MftRecordImage image;
    image.size = mftRecordBytes(r);
    std::copy(record, record + image.size, image.bytes.begin());
    const RecordAttributes attrs =
        RecordAttributes::read(RecoveryVolume(r, volume.partitionStart, volume.sectorsPerCluster), number, image);
    noteExtensionFailures(r, attrs, number);
    MftRecordInfo &entry = r.mftRecords[int(number)];
    const FileNameInfo fn = fileNameOf(attrs);
    if (fn.found) {
        entry.parentRecord = fn.parentRecord;
        entry.name = fn.name;
    }
    if (const PlacedAttribute *data = attrs.primary(attrData))
        entry.size = int64_t(attributeDataSize(data->rec(), data->pos));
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

void scanRecordForDeleted(Recovery &r, uint8_t *record, uint32_t position, const ScanVolume &volume)
{
    const size_t size = mftRecordBytes(r);
    const ByteView raw(record, size);
    if (!passesFullCheck(raw))
        return;
    const uint32_t number = recordNumberAt(raw, position);
    if (number >= uint32_t(r.mftRecords.size()))
        return;
    applyUpdateSequence(record, size, UpdateSequenceKind::MftRecord);
    const ByteView rec(record, size);

    MftRecordInfo &entry = r.mftRecords[int(number)];
    entry.flags = recordFlags(rec);
    // An extension record holds attributes of its base record, which stands for the file.
    if (rec.u64(kRecordBaseReference) != 0)
        return;
    const int first = firstAttributeOffset(rec);
    if (first == 0 || first > 1020)
        return;
    const StandardTimes times = readStandardTimes(rec);
    entry.created = times.created;
    entry.accessed = times.accessed;

    if (findAttributeList(rec, first) >= 0) {
        takeListedAttributes(r, record, number, volume);
        return;
    }

    const int fileName = findFirstFileName(rec, first);
    if (fileName < 0)
        return;
    takeFileName(rec, fileName, entry, NameUse::WhenNeeded);
    if (entry.flags == 0 || entry.flags == 1)
        findDataSize(rec, first, entry.size);
}
