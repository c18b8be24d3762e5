#pragma once
// Rows of the deleted-file scan and of recycle-bin path repair.
#include <QHash>
#include <QIcon>
#include <QPair>
#include <QString>
#include <cstdint>

class QStandardItem;
struct Recovery;

constexpr const char *kDeletedFilesRow = "删除过的文件";
constexpr const char *kLostPathRow = "丢失路径的目录";

// Appends a top-level row of the scanned volume (columns 3, 4, 5 and 7 filled), checkable and
// tristate.
QStandardItem *appendDeletedTopRow(Recovery &r, const QString &text, uint64_t partitionStart,
                                   uint64_t mftFirstSector, int sectorsPerCluster);

// Appends rows for MFT records: column 0 the icon and text, column 1 the size text unless
// `sizeText` is null, columns 2 and 9 the times, column 6 the record number and column 8 "Y";
// checkable, tristate for a
// folder. A scan appends tens of thousands of rows, so every row starts as a copy of a finished
// prototype (per icon and kind) and only its text is set: a row costs a few allocations, not
// one per role.
// Times a record row shows (FILETIME values, 0 for none): column 2 the creation date, column 9
// the last access time, in the texts of the live rows.
struct RecordTimes {
    uint64_t created = 0;
    uint64_t accessed = 0;
};

class RecordRows {
public:
    RecordRows();
    ~RecordRows();
    RecordRows(const RecordRows &) = delete;
    RecordRows &operator=(const RecordRows &) = delete;

    QStandardItem *append(QStandardItem *parent, const QIcon &icon, const QString &text, bool folder,
                          const QString *sizeText, uint32_t record, RecordTimes times = {});

private:
    QStandardItem *prototype(const QIcon &icon, bool folder);

    QHash<QPair<qint64, bool>, QStandardItem *> prototypes_;
    QStandardItem *readMark_;
};

// One row, for callers that append few.
QStandardItem *appendRecordRow(QStandardItem *parent, const QIcon &icon, const QString &text, bool folder,
                               const QString *sizeText, uint32_t record);

// Appends a folder row that stands for a record whose path is lost: its text is the record
// number; no record column, no read marker.
QStandardItem *appendLostFolderRow(Recovery &r, QStandardItem *parent, uint32_t record);
