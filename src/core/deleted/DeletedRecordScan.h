#pragma once
// Step one of the deleted-file scan for one record: remembers its flags, parent, name and size in
// its entry of mftRecords (through its attribute list when it has one).
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

struct Recovery;

// Where the scanned volume lies; needed to read non-resident attribute lists.
struct ScanVolume {
    uint64_t partitionStart = 0;
    int sectorsPerCluster = 0;
};

// `record` holds the raw bytes of one record (its update sequence is applied here, in place, once
// the record passes its check), found at `position` of the $MFT. Its number is the one it
// carries, or its position when it has the older header layout without a number. Records that
// are not sound, or whose number is at or beyond the size of mftRecords, change nothing.
void scanRecordForDeleted(Recovery &r, uint8_t *record, uint32_t position, const ScanVolume &volume);

// Name of a $FILE_NAME value at `valuePos`: empty for a length of 0, otherwise the record-name
// rule (ends before the first zero unit from index 1 on, at least one unit).
QString scannedName(const ByteView &record, size_t valuePos);

// Sets parentRecord and name of `entry` from the $FILE_NAME attribute at `attrPos`; a DOS name
// gives way to the attribute that directly follows. WhenNeeded keeps the name only for deleted
// records, folders and recycle-bin names (entry.flags must be set).
struct MftRecordInfo;
enum class NameUse { Always, WhenNeeded };
void takeFileName(const ByteView &record, int attrPos, MftRecordInfo &entry, NameUse use = NameUse::Always);
