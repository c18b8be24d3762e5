#pragma once
// Writing one NTFS file's data, read straight from the raw disk, to a new file.
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

class QStandardItem;
struct Recovery;

// Offset of the record's first $DATA attribute (the first attribute examined too, at most ten),
// or -1 when the record has no usable one.
int findDataAttribute(const ByteView &record);

// How an extraction reports to the copy progress window.
enum class ExtractProgress {
    None,      // preview: nothing reported
    Walker,    // a file of the directory walk
    Extension, // a file whose $DATA lives in an extension record
};

// Writes the data of the $DATA attribute at `dataOffset` of `record` (read from `recordSector`)
// to a new file `destFolder` + `fileName`, the name mapped to one safe path component (outside
// copy mode an empty `fileName` writes to `destFolder` itself: the preview's working file). Resident data comes from the
// record; non-resident data from the file's runs: sparse runs give zeros, unreadable blocks are
// written as zeros and counted in `unreadableBlocks`. In copy mode a file written in full counts
// in `copiedFiles`, one that could not be created or written in `failedFiles`.
// Returns true when the file was written in full.
bool extractFileData(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset,
                     const QString &destFolder, const QString &fileName, uint64_t partitionStart,
                     int sectorsPerCluster, ExtractProgress progress);

// A file whose $DATA was found, through the base record's attribute list, in extension record
// `record`: extracted in copy mode, else given its row under `parentItem` when `addRow` is set.
void handleDataRecord(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t record,
                      int sectorsPerCluster, int addRow, const QString &destFolder, const QString &fileName,
                      int baseRecord);
