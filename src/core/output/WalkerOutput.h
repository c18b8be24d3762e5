#pragma once
// The directory walk's copy and preview: what is done with the records it meets.
#include "output/Extraction.h"

#include <QString>
#include <cstdint>

struct MftRecordImage;
struct Recovery;

// Copies record `record` into `destPath` (ending with "/"): a file under its name, a folder with
// everything its index leads to. A cancelled copy stops; each folder is walked once.
void copyRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster, const QString &destPath,
                int depth = 0);
// Extracts file record `record` to the preview's working file of `previewExt`; folders give nothing.
void previewRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster);

// Data branch: a file's data goes to `destPath` + its name (copy), or to the preview's working
// file for its suffix (preview; "temp" for images, "temp3" for texts, nothing otherwise).
// A file of a copy without usable data counts as failed.
void walkerFileData(Recovery &r, const MftRecordImage &image, const QString &name, uint64_t partitionStart,
                    int sectorsPerCluster, const QString &destPath, ExtractFor purpose);

// Copy, directory: creates the folder of `name` under `destPath` and returns its path
// (ending with "/"); the root's own name "." stays in `destPath`.
QString walkerCopyFolder(Recovery &r, const QString &destPath, const QString &name);

// Gives the folder at `folderPath` the times of its NTFS record when this copy created it; called
// once its contents are written.
void keepFolderTimes(Recovery &r, const QString &folderPath, uint32_t record);

// The preview's working file for a lower-case suffix: "temp" for an image, "temp3" for a text,
// empty when the suffix is not previewed.
QString previewWorkingFile(Recovery &r, const QString &ext);
bool isPreviewImageExt(const QString &ext);
bool isPreviewTextExt(const QString &ext);
