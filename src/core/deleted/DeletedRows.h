#pragma once
// Rows of the deleted-file scan and of recycle-bin path repair.
#include "tree/Node.h"
#include <QIcon>
#include <QString>
#include <cstdint>

struct Recovery;

constexpr const char *kDeletedFilesRow = "删除过的文件";
constexpr const char *kLostPathRow = "丢失路径的目录";

// Appends a top-level row of the scanned volume (columns 3, 4, 5 and 7 filled), checkable and
// tristate.
Node appendDeletedTopRow(Recovery &r, const QString &text, uint64_t partitionStart,
                                   uint64_t mftFirstSector, int sectorsPerCluster);

// Appends rows for MFT records: column 0 the icon and text, column 1 the size text unless
// `sizeText` is null, columns 2 and 9 the times, column 6 the record number and column 8 "Y";
// checkable, tristate for a folder. Each row is one insertion into the node store.
// Times a record row shows (FILETIME values, 0 for none): column 2 the creation date, column 9
// the last access time, in the texts of the live rows.
struct RecordTimes {
    uint64_t created = 0;
    uint64_t accessed = 0;
    uint64_t modified = 0;
};

class RecordRows {
public:
    // `sizeBytes`: the bytes `sizeText` shows (sorting by size).
    Node append(Node parent, const QIcon &icon, const QString &text, bool folder, const QString *sizeText,
                uint32_t record, RecordTimes times = {}, uint64_t sizeBytes = 0);

private:
    // Rows appended one after another often share their day and second: the last texts made.
    QString createdText(uint64_t fileTime);
    QString accessedText(uint64_t fileTime);
    uint64_t createdDay_ = UINT64_MAX;
    uint64_t accessedSecond_ = UINT64_MAX;
    QString created_;
    QString accessed_;
};

// One row, for callers that append few.
Node appendRecordRow(Node parent, const QIcon &icon, const QString &text, bool folder,
                               const QString *sizeText, uint32_t record, uint64_t sizeBytes = 0);

// Appends a folder row that stands for a record whose path is lost: its text is the record
// number; no record column, no read marker.
Node appendLostFolderRow(Recovery &r, Node parent, uint32_t record);
