#pragma once
// Step one of the deleted-file scan for one record: what it says of its flags, parent, name, size
// and times, decoded from its bytes alone (any thread), then stored in its entry of mftRecords
// (the scanning thread; through its attribute list when it has one).
#include "util/ByteView.h"

#include <cstdint>

struct Recovery;

// Where the scanned volume lies; needed to read non-resident attribute lists.
struct ScanVolume {
    uint64_t partitionStart = 0;
    int sectorsPerCluster = 0;
};

// What one sound record sets in its entry; the fields not in `sets` keep what the entry held.
struct ScannedRecord {
    enum : uint8_t { Times = 1, Parent = 2, Name = 4, Size = 8, Listed = 16 };
    uint32_t number = 0;   // the entry it sets
    uint32_t position = 0; // its place in the $MFT
    int32_t flags = 0;     // always set
    uint8_t sets = 0;
    uint32_t parentRecord = 0;
    int64_t size = 0;
    int32_t nameValue = -1; // the $FILE_NAME value in the record whose name the entry takes
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t accessed = 0;
};

// `record` holds the raw bytes of one record (`size` of them; its update sequence is applied here,
// in place, once the record passes its check), found at `position` of the $MFT. Its number is the
// one it carries, or its position when it has the older header layout without a number. False
// for records that change nothing: not sound, or numbered at or beyond `entries`. An attribute
// list is only noted (Listed): reading its extension records is left to storeScannedRecord.
bool decodeRecordForDeleted(uint8_t *record, size_t size, uint32_t position, uint32_t entries, ScannedRecord &out);

// Where the attributes the scan reads lie in a record whose update sequence was applied, found
// in one walk from its first attribute at `first`. Each search keeps the limits of the cursor
// preset it is named after (where its walk ends, whether types count by their low 16 bits,
// whether the first attribute is looked at); -1 where it finds nothing.
struct DeletedScanAttributes {
    int standardInformation = -1; // the first $STANDARD_INFORMATION (cursor::kWholeRecord)
    int attributeList = -1;       // an $ATTRIBUTE_LIST after the first attribute (kDeletedList)
    int fileName = -1;            // the first $FILE_NAME, with only standard information and lists before it (kDeletedName)
    int data = -1;                // the first $DATA (kMftData)
};
DeletedScanAttributes findDeletedScanAttributes(const ByteView &rec, int first);

// Stores `scanned` in its entry of mftRecords. `record` is the decoded record's bytes: its name
// is read there, and the record again when it has an attribute list.
void storeScannedRecord(Recovery &r, const ScannedRecord &scanned, const uint8_t *record, const ScanVolume &volume);
