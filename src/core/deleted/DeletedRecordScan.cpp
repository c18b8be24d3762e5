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

// One search of the walk in findDeletedScanAttributes: the limits of the cursor preset it has
// always used, and whether it still looks.
struct Search {
    int maxPosition = 0;
    int maxSteps = 0;
    uint32_t typeMask = 0; // 0xFFFF for a walk that reads types (and the end marker) by their low 16 bits
    bool examineStart = false;
    bool looking = false;

    Search(const CursorLimits &preset, const ByteView &rec, int first)
    {
        const CursorLimits limits = limitsForRecord(preset, rec.size());
        maxPosition = limits.maxPosition;
        maxSteps = limits.maxSteps;
        typeMask = limits.lowTypeBits ? 0xFFFFu : 0xFFFFFFFFu;
        examineStart = limits.examineStart;
        looking = first <= maxPosition && rec.has(size_t(first), 4);
    }
    // Whether the attribute met at `step` (0: the first one) is one the search looks at.
    bool sees(int step) const { return looking && (step > 0 || examineStart); }
    bool isType(uint32_t type, uint32_t wanted) const { return (type & typeMask) == wanted; }
    // After the attribute at `step` of `type` and `length`, whether the search goes on to `next`.
    void stepTo(int step, uint32_t type, uint32_t length, int64_t next, const ByteView &rec)
    {
        if (looking && ((type & typeMask) == typeMask || length == 0 || step >= maxSteps || next > maxPosition ||
                        !rec.has(size_t(next), 4)))
            looking = false;
    }
};

// Size of the $DATA at `pos`; false when there is none or its run list offset is outside 64..512.
bool dataSizeAt(const ByteView &rec, int pos, int64_t &size)
{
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
        r.mftRecords.setName(int(number), fn.name);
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
        out.nameValue = int32_t(value);
        out.sets |= ScannedRecord::Name;
    }
}

} // namespace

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
    const DeletedScanAttributes found = findDeletedScanAttributes(rec, first);
    const StandardTimes times = standardTimesAt(rec, found.standardInformation);
    out.created = times.created;
    out.modified = times.modified;
    out.accessed = times.accessed;
    out.sets |= ScannedRecord::Times;

    if (found.attributeList >= 0) {
        out.sets |= ScannedRecord::Listed;
        return true;
    }

    if (found.fileName < 0)
        return true;
    takeFileName(rec, found.fileName, out);
    if ((out.flags == 0 || out.flags == 1) && dataSizeAt(rec, found.data, out.size))
        out.sets |= ScannedRecord::Size;
    return true;
}

DeletedScanAttributes findDeletedScanAttributes(const ByteView &rec, int first)
{
    DeletedScanAttributes found;
    if (first < 0)
        return found;
    Search times(cursor::kWholeRecord, rec, first);
    Search list(cursor::kDeletedList, rec, first);
    Search name(cursor::kDeletedName, rec, first);
    Search data(cursor::kMftData, rec, first);
    int pos = first;
    // Every step moves forward by at least one byte, or every search ends.
    for (int step = 0; step < int(rec.size()); ++step) {
        const uint32_t type = rec.u32(size_t(pos));
        const uint32_t length = rec.u32(size_t(pos) + 4);
        if (times.sees(step) && times.isType(type, attrStandardInformation)) {
            found.standardInformation = pos;
            times.looking = false;
        }
        if (list.sees(step) && list.isType(type, attrAttributeList)) {
            found.attributeList = pos;
            list.looking = false;
        }
        // The name is the first attribute after the standard information and lists, if it is one.
        if (name.sees(step) && !name.isType(type, attrStandardInformation) && !name.isType(type, attrAttributeList)) {
            found.fileName = name.isType(type, attrFileName) ? pos : -1;
            name.looking = false;
        }
        if (data.sees(step) && data.isType(type, attrData)) {
            found.data = pos;
            data.looking = false;
        }
        const int64_t next = int64_t(pos) + length;
        times.stepTo(step, type, length, next, rec);
        list.stepTo(step, type, length, next, rec);
        name.stepTo(step, type, length, next, rec);
        data.stepTo(step, type, length, next, rec);
        if (!times.looking && !list.looking && !name.looking && !data.looking)
            break;
        pos = int(next); // inside the record: a search still looks
    }
    return found;
}

void storeScannedRecord(Recovery &r, const ScannedRecord &scanned, const uint8_t *record, const ScanVolume &volume)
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
        r.mftRecords.setNameFrom(int(scanned.number), ByteView(record, mftRecordBytes(r)), size_t(scanned.nameValue));
    if (scanned.sets & ScannedRecord::Size)
        entry.size = scanned.size;
}
