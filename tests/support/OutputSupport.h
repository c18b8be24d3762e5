#pragma once
// Helpers of the copy, size and preview tests: fixture manifests and a scanned image whose
// ticks propagate as in the program.
#include "TestSupport.h"

#include <QList>
#include <QString>

struct ManifestRow {
    QString path, kind, sha256, state, originalPath;
    qint64 size = 0;
    uint64_t volumeStart = 0; // first sector of the volume the row belongs to
};
// Rows of fixture NAME's manifest (NAME.manifest.tsv beside the unpacked image).
QList<ManifestRow> readManifest(const QString &name);

// The "# partition" lines of fixture NAME's manifest, in their order (512-byte sectors).
struct ManifestPartition {
    uint64_t start = 0, count = 0;
    QString fs, label;
};
QList<ManifestPartition> readManifestPartitions(const QString &name);

// List row 0 of one image scanned, the model's item-changed connected to the tick propagation.
struct ScannedImage {
    // `deleted`: the scan also finds deleted files, as "恢复删除过的文件" does.
    explicit ScannedImage(const QString &image, bool deleted = false);
    Node item(const QString &path); // tree path below the volume row, "" = the volume row
    void tick(const QString &path, bool on = true);
    QString volumeName;
    TestEngine e;
};
