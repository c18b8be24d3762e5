#pragma once
// Writing one NTFS file's data, read straight from the raw disk, to a new file.
#include "ntfs/DataRuns.h"
#include "util/ByteView.h"
#include "util/FileTimes.h"

#include <QString>
#include <cstdint>
#include <vector>

class RecordAttributes;
struct Recovery;
class CarefulReader;
class DiskReadBuffer;

// Offset of the record's first $DATA attribute (the first attribute examined too, at most ten),
// or -1 when the record has no usable one.
int findDataAttribute(const ByteView &record);

// Gives the file or folder at `path`, created by this copy, the source's `times`; a failure is logged.
void keepSourceTimes(Recovery &r, const QString &path, const FileTimes &times);

// Reads [offset, offset + length) of the disk for a file of a copy through `reader` (bad areas
// are read around with few failing reads); what stays unreadable is zeros in `buf`, counted as
// unreadable bytes of `diskPath` with their disk offsets. False when anything could not be read.
bool readCopySpan(Recovery &r, CarefulReader &reader, const QString &diskPath, uint64_t offset, char *buf,
                  size_t length);
// The same into bytes [0, length) of `buffer`, read in place.
bool readCopySpan(Recovery &r, CarefulReader &reader, const QString &diskPath, uint64_t offset,
                  DiskReadBuffer &buffer, size_t length);

// How an extraction reports to the copy progress window.
enum class ExtractProgress {
    None,      // preview: nothing reported
    Walker,    // a file of the directory walk
    Extension, // a file whose $DATA lives in an extension record
};

// What an extraction is for: a file of a copy (counted, never written over a file of the same
// copy) or the preview's working file.
enum class ExtractFor { Copy, Preview };

// The runs of the $DATA of the record at `recordSector`, read again from the disk (sparse runs
// kept); none when the record fails the full check or has no $DATA.
std::vector<FileRun> readFileRuns(Recovery &r, uint64_t recordSector, uint64_t partitionStart, int sectorsPerCluster);

// Writes the data of the $DATA attribute at `dataOffset` of `record` (read from `recordSector`)
// to a new file `destFolder` + `fileName`, the name mapped to one safe path component (for the
// preview an empty `fileName` writes to `destFolder` itself: its working file). Resident data
// comes from the record; non-resident data from the file's runs: sparse runs give zeros,
// unreadable bytes are written as zeros and counted (see noteUnreadable). A file of a copy
// written in full counts in `copiedFiles`; one whose name is already there is skipped; one that
// could not be created or written in full is a failure (see noteCopyFailure). Returns true when
// the file was written in full.
bool extractFileData(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset,
                     const QString &destFolder, const QString &fileName, uint64_t partitionStart,
                     int sectorsPerCluster, ExtractProgress progress, ExtractFor purpose);

// The path a file of the copy named `diskName` on the disk is written to in `destFolder` (see
// outputName), and when this copy already created a file there, "name (k).ext". A file written
// under another name is counted in `renamedFiles` and noted for the rename list.
QString copyOutputPath(Recovery &r, const QString &destFolder, const QString &diskName);

// The path of the folder named `diskName` on the disk inside `destFolder` (see outputName).
QString copyFolderPath(Recovery &r, const QString &destFolder, const QString &diskName);
// Notes the folder the copy created for `diskName` as `written` (a renamed one goes into the
// rename list), so the files inside are listed with their paths on the disk.
void noteCopyFolder(Recovery &r, const QString &destFolder, const QString &diskName, const QString &written);

// The same for a file whose attributes an attribute list spreads over several records: the data
// of its unnamed $DATA, whose runs are merged across its extents; the times of its base record.
bool extractListedFileData(Recovery &r, const RecordAttributes &attrs, const QString &destFolder,
                           const QString &fileName, uint64_t partitionStart, int sectorsPerCluster,
                           ExtractProgress progress, ExtractFor purpose);

// Counts the named $DATA streams of `record` (read from `recordSector`), a file or folder copied
// to `destFolder` as `writtenName` (`diskName` on the disk); when the copy writes streams, writes
// each beside it as "NAME:STREAM" (a safe, unique name: one that changed counts as renamed).
void copyNamedStreams(Recovery &r, const ByteView &record, uint64_t recordSector, const QString &destFolder,
                      const QString &writtenName, const QString &diskName, uint64_t partitionStart,
                      int sectorsPerCluster);

// Copies a file whose $DATA was found, through the base record's attribute list, in extension
// record `record`, to `destFolder` + `fileName`.
void handleDataRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster,
                      const QString &destFolder, const QString &fileName);
