#pragma once
// Rows for the children of a listed folder, read from each child's MFT record.
#include <QString>
#include <cstdint>

class QStandardItem;
struct Recovery;

// Adds the row of child `record` under `parentItem`: a file row (name, size, creation date,
// last access, record) or a folder row (read marker "N"); record 5 adds nothing. Counts the child
// in `mftRecordsDone`, moves the scan progress and lets events run, row or not. A child whose
// attributes are spread by an attribute list gets the same one row from its listed records.
// `entryName`, the name in the parent's index entry, picks among several hard-link names of the
// record the one this entry stands for (the first $FILE_NAME otherwise).
void buildChildItem(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t record,
                    int sectorsPerCluster, int expand, const QString &entryName = QString());

// Name of the $FILE_NAME in record `listedRecord` (named by an attribute list); "找不到30属性"
// when the record has none, empty when it cannot be read. With `rowFlag` set and a directory
// record, adds a folder row (record `shownRecord`, marker "N") under `parentItem`.
QString readListedFileName(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t listedRecord,
                           int sectorsPerCluster, int rowFlag, int shownRecord);
