#pragma once
// The tree of found items: ten columns, volume/folder/file rows, read markers, check states.
#include <QString>

struct Recovery;

enum TreeColumn {
    colName = 0,
    colSize = 1,
    colCreated = 2,
    colFileSystem = 3,
    colPartitionStart = 4,
    colMftStart = 5,
    colRecord = 6,
    colClusterSize = 7,
    colRead = 8,
    colLastAccess = 9,
    colVerdict = 10, // what a check of the content found (完好, 损坏:…, 部分, 可能已覆盖), or empty
    kTreeColumns = 11
};

// Clears the model and sets the ten header labels; the views re-apply their widths.
void resetTree(Recovery &r);
