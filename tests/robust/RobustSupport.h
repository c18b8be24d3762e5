#pragma once
// Helpers of the robustness tests: a platform that checks how disks are opened, engine state
// over it, every engine operation run in a row, and small byte writers.
#include "TestSupport.h"
#include "output/OperationResults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// A file-backed platform (reads can fail at chosen ranges) that counts the disk opens and checks
// that each handle it gave out is read-only.
class WatchedPlatform : public FaultyPlatform {
public:
    using FaultyPlatform::FaultyPlatform;
    int openDisk(int disk) override;
    int opens = 0;
    int writableOpens = 0;
};

struct RobustEngine {
    explicit RobustEngine(const QStringList &disks);
    WatchedPlatform platform;
    RecordingUi ui;
    Recovery r;
};

// What a run of every operation did.
struct OperationsReport {
    int rowsScanned = 0;
    int foldersExpanded = 0;
    int treeRows = 0;
    QStringList copyFolders; // one per copy, each under the destination given
};

// Runs every operation on every list row: list, scan, listing of the unlisted folders (at most
// `maxExpansions`), tick all, size, copy into a new folder under `destRoot`; then the same with
// the deleted-file scan. Disk lines (the lost-partition search) only when `diskLines` is set.
OperationsReport runEveryOperation(RobustEngine &e, const QString &destRoot, bool diskLines = true,
                                   int maxExpansions = 400);

// Scans the first partition line, ticks its volume whole and copies it into `dest` (the folder
// question answered with it); the copy's result.
CopyResult copyWholeVolume(RobustEngine &e, const QString &dest);

// Number of rows in the tree (all levels).
int treeRowCount(const Recovery &r);

// Data extents [offset, end) of a (sparse) file, in order.
QList<QPair<qint64, qint64>> dataExtents(const QString &path);
// sha256 over a file's data extents and their positions, and its size: any change to its bytes
// changes it, while the holes of a large sparse image cost nothing to read.
QString contentDigest(const QString &path);

// Files below `folder` (recursive, relative paths) and their total size.
QStringList filesBelow(const QString &folder, qint64 *totalBytes = nullptr);

// True when nothing but `folder` itself changed in `parent` (no entry other than `allowed`).
bool onlyEntryIs(const QString &parent, const QString &allowed);

// A copy of fixture `name` in a temporary folder, optionally made read-only (0444); "" when the
// fixture is missing.
class FixtureCopy {
public:
    explicit FixtureCopy(const QString &name, bool readOnly = false);
    ~FixtureCopy();
    bool ok() const { return !path_.isEmpty(); }
    QString path() const { return path_; }

private:
    QString dir_, path_;
};

// Little-endian writers into a byte array (grown as needed).
void putU8(QByteArray &b, qint64 offset, uint8_t v);
void putU16(QByteArray &b, qint64 offset, uint16_t v);
void putU32(QByteArray &b, qint64 offset, uint32_t v);
void putU64(QByteArray &b, qint64 offset, uint64_t v);
