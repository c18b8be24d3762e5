/*
 * Reads NTFS names and the $FILE_NAME value of a record, taking the attribute after a DOS 8.3 name
 * instead of it.
 */
#include "ntfs/FileName.h"

#include "ntfs/Attribute.h"

QString readNtfsName(const ByteView &view, size_t offset, int length)
{
    // There is room for at least one unit, and truncate drops what the reader did not fill, so a
    // name lying outside the view comes back empty.
    QString name(length < 1 ? 1 : length, Qt::Uninitialized);
    name.truncate(readNtfsNameUnits(view, offset, length, name.data()));
    return name;
}

FileNameInfo readFileNameAt(const ByteView &rec, int attrPos)
{
    FileNameInfo info;
    if (attrPos < 0 || !rec.has(size_t(attrPos), 0x18))
        return info;
    int pos = attrPos;
    int value = residentValuePos(rec, pos);
    if (rec.u8(size_t(value) + kFnNamespace) == kDosNamespace) {
        const int64_t next = int64_t(pos) + attributeLength(rec, pos);
        if (next >= int64_t(rec.size()) || !rec.has(size_t(next), 0x18))
            return info;
        pos = int(next);
        value = residentValuePos(rec, pos);
    }
    // The value view runs to the record's end, and every field below is read relative to the
    // value's start.
    const ByteView v = rec.sub(size_t(value), rec.size());
    info.found = true;
    info.attrPos = pos;
    info.parentRecord = v.u32(kFnParent);
    info.created = v.u64(kFnCreated);
    info.modified = v.u64(kFnModified);
    info.accessed = v.u64(kFnAccessed);
    info.nameSpace = v.u8(kFnNamespace);
    info.name = readNtfsName(v, kFnName, v.u8(kFnNameLength));
    return info;
}
