#pragma once
// Rows for the children of a listed folder, read from each child's MFT record.
#include "tree/Node.h"
#include <QString>
#include <cstdint>

struct Recovery;

// Adds the row of child `record` under `parentItem`: a file row (name, size, creation date,
// last access, record) or a folder row (read marker "N"); record 5 adds nothing. Counts the child
// in `mftRecordsDone`, moves the scan progress and lets events run, row or not. A child whose
// attributes are spread by an attribute list gets the same one row from its listed records.
// `entryName`, the name in the parent's index entry, picks among several hard-link names of the
// record the one this entry stands for (the first $FILE_NAME otherwise).
void buildChildItem(Recovery &r, Node parentItem, uint64_t partitionStart, uint32_t record,
                    int sectorsPerCluster, int expand, const QString &entryName = QString());

// The row of a file whose $DATA lies in extension record `record`: name, size of that $DATA and
// the base record's number `baseRecord`; nothing when the record or its $DATA cannot be read.
void appendDataRecordRow(Recovery &r, Node parentItem, uint32_t record, const QString &fileName,
                         int baseRecord);
