/*
 * Turns recycle-bin data names ("$R...") into the names their "$I..." information files record.
 * findChildByName looks the information file up in a directory's index, searching index records
 * before the index root. readRecycleInfo checks that record's $FILE_NAME against the expected name
 * and takes the path from its resident $DATA. shownChildName and walkedRecordName chain these for
 * rows and keep the name unchanged whenever a step finds nothing; deleted records go to
 * recycleNameOfDeleted instead.
 */
#include "tree/RecycleNames.h"

#include "deleted/RecycleNaming.h"

#include "ntfs/Attribute.h"
#include "ntfs/FileName.h"
#include "ntfs/IndexWalk.h"
#include "ntfs/MftRecord.h"
#include "state/Recovery.h"
#include "state/RecoveryVolume.h"
#include "state/MftRecordReads.h"

#include <algorithm>

namespace {

const QString kNoFileName = QStringLiteral("找不到30属性");
// Cap in UTF-16 units on a stored path, whatever length the information file claims.
constexpr int kMaxPathUnits = 270;

// Walks index entries in [begin, end) and returns the child record of the first non-DOS entry
// whose name equals `name`, or -1. An entry with child record 0 ends the walk when `stopAtZero` is
// set or when isMftEntry rejects it; otherwise it is skipped like a DOS entry.
int32_t matchInEntries(const ByteView &view, size_t begin, size_t end, const QString &name, bool stopAtZero)
{
    int32_t found = -1;
    walkIndexEntries(view, begin, end, [&](const IndexEntry &e) {
        if (e.childRecord == 0 && (stopAtZero || !isMftEntry(view, e)))
            return false;
        if (e.childRecord == 0 || e.nameSpace == kDosNamespace)
            return true;
        if (indexEntryName(view, e) == name) {
            found = int32_t(e.childRecord);
            return false;
        }
        return true;
    });
    return found;
}

// Position of the $FILE_NAME for readRecycleInfo; -2 when the walk met the end or a zero length.
int recycleFileNamePos(const ByteView &rec)
{
    AttributeCursor c(rec);
    if (c.nextOf({attrFileName}))
        return c.position();
    return c.endedAtMarker() ? -2 : -1;
}

// The path of an information file: version 1 keeps it from offset 24 to the end; version 2
// (header 2) keeps its length in UTF-16 units at offset 24 and the path from offset 28.
QString storedRecyclePath(const ByteView &info)
{
    const int length = int(info.size());
    // Example: a 100-byte version-2 file claiming 50 units yields min(50, (100 - 28) / 2) = 36
    // units, so the read keeps to the bytes present; a negative remainder becomes 0.
    if (info.u64(0) == 2 && info.has(24, 4)) {
        const int stored = int(std::min<uint32_t>(info.u32(24), uint32_t(kMaxPathUnits)));
        const int units = std::min(stored, std::max(0, (length - 28) / 2));
        return readNtfsName(info, 28, units);
    }
    // Any other header value is read as version 1: up to 270 units from offset 24.
    const int units = std::min(kMaxPathUnits, std::max(0, (length - 24) / 2));
    return readNtfsName(info, 24, units);
}

} // namespace

int32_t findChildByName(Recovery &r, const QString &name, uint32_t directory, uint64_t partitionStart,
                        int sectorsPerCluster)
{
    MftRecordImage image;
    if (!readMftRecord(r, directory, image))
        return -1;
    const ByteView rec = image.view();
    AttributeSearch limits;
    limits.examineStart = true;
    const int alloc = findAttributeFromFirst(rec, {attrIndexAllocation}, limits);
    int32_t found = -1;
    // Each index block is searched in turn; returning false once a match is found stops the walk.
    forEachIndexRecord(RecoveryVolume(r, partitionStart, sectorsPerCluster), rec, alloc, [&](const ByteView &block) {
        found = matchInEntries(block, indexRecordEntriesBegin(block), indexRecordEntriesEnd(block), name, false);
        return found < 0;
    });
    if (found >= 0)
        return found;
    // The index root is searched only when no index block matched, and only at attribute positions
    // up to 1019.
    limits.maxPosition = 1019;
    const int root = findAttributeFromFirst(rec, {attrIndexRoot}, limits);
    if (root < 0)
        return -1;
    const int value = residentValuePos(rec, root);
    // Root entries are read from the attribute's resident value; here a zero child record ends the
    // search.
    return matchInEntries(rec, indexRootEntriesBegin(rec, value), indexRootEntriesEnd(rec, value), name, true);
}

QString readRecycleInfo(Recovery &r, uint32_t infoRecord, const QString &expectedName)
{
    MftRecordImage image;
    if (!readMftRecord(r, infoRecord, image))
        return {};
    const ByteView rec = image.view();
    // A record whose first attribute starts past 1020 gives an empty name.
    if (firstAttributeOffset(rec) > 1020)
        return {};
    const int fnPos = recycleFileNamePos(rec);
    // The record has no $FILE_NAME, so the caller gets kNoFileName, which is not empty and
    // therefore replaces the shown name.
    if (fnPos == -2)
        return kNoFileName;
    if (fnPos < 0)
        return {};
    // The record must carry exactly the name searched for; anything else yields an empty result
    // and the caller keeps its own name.
    if (readFileNameAt(rec, fnPos).name != expectedName)
        return {};
    const int data = findAttributeFromFirst(rec, {attrData}, cursor::kRecycleData);
    // Only a resident $DATA is read; a missing or non-resident one gives an empty result.
    if (data < 0 || isNonResident(rec, data))
        return {};
    const QString path = storedRecyclePath(rec.sub(size_t(residentValuePos(rec, data)), residentValueLength(rec, data)));
    if (r.fullRecyclePath == 1)
        return path;
    // Example: with fullRecyclePath not 1, "C:\Users\docs\a.txt" becomes "a.txt"; a path without a
    // backslash is returned whole.
    const int slash = path.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString recycleInfoName(const QString &dataName)
{
    // QString::replace works in place, so the argument is copied first; "$RAB12.txt" gives
    // "$IAB12.txt".
    QString info = dataName;
    return info.replace(QStringLiteral("$R"), QStringLiteral("$I"));
}

QString shownChildName(Recovery &r, const QString &name, uint32_t parentRecord, uint64_t partitionStart,
                       int sectorsPerCluster)
{
    QString shown = name;
    if (shown.contains(QLatin1String("RECYCLE")))
        shown += QStringLiteral("回收站");
    // Only "$R" names go on to the information-file lookup.
    if (!shown.startsWith(QLatin1String("$R")) || shown == QLatin1String("$RECYCLE.BIN"))
        return shown;
    const QString infoName = recycleInfoName(shown);
    const int32_t info = findChildByName(r, infoName, parentRecord, partitionStart, sectorsPerCluster);
    // Both 0 and -1 mean no usable match; an empty stored path also keeps the original name.
    if (info > 0) {
        const QString stored = readRecycleInfo(r, uint32_t(info), infoName);
        if (!stored.isEmpty())
            shown = stored;
    }
    return shown;
}

QString walkedRecordName(Recovery &r, const FileNameInfo &fn, uint16_t flags, uint64_t partitionStart,
                         int sectorsPerCluster)
{
    if (!fn.found)
        return {};
    QString name = fn.name;
    if (name == QLatin1String("$RECYCLE.BIN"))
        return name + QStringLiteral("回收站");
    if (!name.startsWith(QLatin1String("$R")))
        return name;
    // A record not in use is not looked up in its parent's index; its name comes from the
    // deleted-file scan.
    if (!isInUse(flags))
        return recycleNameOfDeleted(r, name);
    const QString infoName = recycleInfoName(name);
    // The parent comes from the record's own $FILE_NAME, not from its place in the tree.
    const int32_t info = findChildByName(r, infoName, fn.parentRecord, partitionStart, sectorsPerCluster);
    if (info > 0) {
        const QString stored = readRecycleInfo(r, uint32_t(info), infoName);
        if (!stored.isEmpty())
            name = stored;
    }
    return name;
}
