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

// Parent and (when needed) name from the $FILE_NAME attribute at `attrPos`; a DOS name gives way
// to the attribute that directly follows.
void takeFileName(const ByteView &rec, int attrPos, ScannedRecord &out)
{
    size_t value = size_t(residentValuePos(rec, attrPos));
    out.parentRecord = rec.u32(value + kFnParent);
    out.sets |= ScannedRecord::Parent;
    if (rec.u8(value + kFnNamespace) == kDosNamespace) {
        const int next = attrPos + rec.u16(size_t(attrPos) + 4);
        value = size_t(residentValuePos(rec, next));
    }
    if (isNeededName(rec, value, out.flags)) {
        out.name = scannedName(rec, value);
        out.sets |= ScannedRecord::Name;
    }
}

} // namespace

QString scannedName(const ByteView &record, size_t valuePos)
{
    const int length = record.u8(valuePos + kFnNameLength);
    if (length == 0)
        return QString();
    return readNtfsName(record, valuePos + kFnName, length);
}

bool decodeRecordForDeleted(uint8_t *record, size_t size, uint32_t position, uint32_t entries, ScannedRecord &out)
{
    const ByteView raw(record, size);
    if (!passesFullCheck(raw))
        return false;
    const uint32_t number = recordNumberAt(raw, position);
    if (number >= entries)
        return false;
    applyUpdateSequence(record, size, UpdateSequenceKind::MftRecord);
    const ByteView rec(record, size);

    out = ScannedRecord();
    out.number = number;
    out.position = position;
    out.flags = recordFlags(rec);
    // An extension record holds attributes of its base record, which stands for the file.
    if (rec.u64(kRecordBaseReference) != 0)
        return true;
    const int first = firstAttributeOffset(rec);
    if (first == 0 || first > 1020)
        return true;
    const StandardTimes times = readStandardTimes(rec);
    out.created = times.created;
    out.modified = times.modified;
    out.accessed = times.accessed;
    out.sets |= ScannedRecord::Times;

    if (findAttributeList(rec, first) >= 0) {
        out.sets |= ScannedRecord::Listed;
        return true;
    }

    const int fileName = findFirstFileName(rec, first);
    if (fileName < 0)
        return true;
    takeFileName(rec, fileName, out);
    if ((out.flags == 0 || out.flags == 1) && findDataSize(rec, first, out.size))
        out.sets |= ScannedRecord::Size;
    return true;
}

void storeScannedRecord(Recovery &r, ScannedRecord &scanned, const uint8_t *record, const ScanVolume &volume)
{
    MftRecordInfo &entry = r.mftRecords[int(scanned.number)];
    entry.flags = scanned.flags;
    if (scanned.sets & ScannedRecord::Times) {
        entry.created = scanned.created;
        entry.modified = scanned.modified;
        entry.accessed = scanned.accessed;
    }
    if (scanned.sets & ScannedRecord::Listed) {
        takeListedAttributes(r, record, scanned.number, volume);
        return;
    }
    if (scanned.sets & ScannedRecord::Parent)
        entry.parentRecord = scanned.parentRecord;
    if (scanned.sets & ScannedRecord::Name)
        entry.name = std::move(scanned.name);
    if (scanned.sets & ScannedRecord::Size)
        entry.size = scanned.size;
}
