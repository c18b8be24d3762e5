#pragma once
// Fixture manifests and tree look-ups shared by the deleted-file and reformatted-volume tests.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class QStandardItem;
class QStandardItemModel;
struct Recovery;

struct ManifestRow {
    uint64_t volumeStart = 0;
    QString path;
    QString kind; // file | dir
    uint64_t size = 0;
    QString sha256;
    QString state; // live | deleted | recycled | recycled-deleted
    QString originalPath;
};

// Rows of tests/fixtures/NAME.manifest.tsv (comment lines and the header skipped).
QList<ManifestRow> readManifest(const QString &name);

// The child row of `parent` (column 0) reached by following `path`, or null.
QStandardItem *findTreeRow(QStandardItem *parent, const QStringList &path);
// The top-level row with this text, or null.
QStandardItem *findTopRow(QStandardItemModel *model, const QString &text);
// Text of column `column` in the row of `item` ("" when absent).
QString rowText(QStandardItem *item, int column);

// Opens disk 0 and decodes the $MFT runs of the NTFS volume at `start` from its boot sector;
// returns the sectors per cluster (0 when the boot sector is no NTFS one). `mftSector` gets the
// sector the boot sector names.
int openNtfsVolume(Recovery &r, uint64_t start, uint64_t &mftSector);

// Extracts the $DATA of record `record` to `folder`/NAME (copy mode); returns the sha256 of the
// file written, "" when nothing was written.
QString extractRecordSha(Recovery &r, uint32_t record, uint64_t start, int spc, const QString &folder,
                         const QString &name);
