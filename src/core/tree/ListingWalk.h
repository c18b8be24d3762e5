#pragma once
// Tree rows from the directory walk: a folder's children listed as rows.
#include "tree/Node.h"
#include <cstdint>

struct Recovery;

// Lists record `record` of the volume at `partitionStart` (mftRuns already the volume's) under
// `parentItem`: record 5 or `expand` 1 lists its children under `parentItem`; otherwise a folder
// row (marker "Y") is added and the children go under it, each through buildChildItem. A file
// with `expand` 0 adds a file row (name, record).
void listRecordRows(Recovery &r, Node parentItem, uint64_t partitionStart, uint32_t record,
                    int sectorsPerCluster, int expand, int depth = 0);
