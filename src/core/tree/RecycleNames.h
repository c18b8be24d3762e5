#pragma once
// Names from before deletion for recycle-bin files: "$R..." data files are shown under the last
// component of the path stored in their "$I..." information file (path at offset 24, UTF-16LE).
#include "ntfs/FileName.h"

#include <QString>
#include <cstdint>

struct Recovery;

// Record number of the first entry named exactly `name` (case-sensitive, DOS entries skipped) in
// the index of directory record `directory`: the index records first, then the index root.
// -1 when there is none; callers take only results above 0.
int32_t findChildByName(Recovery &r, const QString &name, uint32_t directory, uint64_t partitionStart,
                        int sectorsPerCluster);

// The path stored in information record `infoRecord` when that record is named `expectedName`
// and its data is resident: its last component, or the whole path while `fullRecyclePath` is 1.
// Empty otherwise; "找不到30属性" when the record has no $FILE_NAME.
QString readRecycleInfo(Recovery &r, uint32_t infoRecord, const QString &expectedName);

// The information-file name of a data file: every "$R" replaced by "$I".
QString recycleInfoName(const QString &dataName);

// Row name of an in-use child as the item builder shows it: names containing "RECYCLE" get
// "回收站" appended; a "$R" name becomes the name stored in its "$I" sibling in `parentRecord`.
QString shownChildName(Recovery &r, const QString &name, uint32_t parentRecord, uint64_t partitionStart,
                       int sectorsPerCluster);

// The name a walked record is shown under: "$RECYCLE.BIN" gets "回收站"; a "$R" name becomes the
// name stored in its "$I" sibling (found in the parent's index when the record is in use, among
// the recycle-bin records of the deleted-file scan otherwise). Empty without a $FILE_NAME.
QString walkedRecordName(Recovery &r, const FileNameInfo &fn, uint16_t flags, uint64_t partitionStart,
                         int sectorsPerCluster);
