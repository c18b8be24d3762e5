#pragma once
// What the directory walker does with a record in copy and preview mode.
#include <QString>
#include <cstdint>

struct MftRecordImage;
struct Recovery;

// Data branch: a file's data goes to `destPath` + its name (copy), or to the preview's working
// file for its suffix (preview; "temp" for images, "temp3" for texts, nothing otherwise).
// In copy mode a file without usable data counts as failed.
void walkerFileData(Recovery &r, const MftRecordImage &image, const QString &name, uint64_t partitionStart,
                    int sectorsPerCluster, const QString &destPath);

// Copy mode, directory: creates the folder of `name` under `destPath` and returns its path
// (ending with "/"); the root's own name "." stays in `destPath`.
QString walkerCopyFolder(Recovery &r, const QString &destPath, const QString &name);

// The preview's working file for a lower-case suffix: "temp" for an image, "temp3" for a text,
// empty when the suffix is not previewed.
QString previewWorkingFile(Recovery &r, const QString &ext);
bool isPreviewImageExt(const QString &ext);
bool isPreviewTextExt(const QString &ext);
