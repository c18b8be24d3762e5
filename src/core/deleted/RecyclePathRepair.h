#pragma once
// Rebuilds the original paths of recycled files: each "$R" data record is paired with its "$I"
// information record, and the stored path becomes a chain of rows under "删除过的文件" ending in a
// row with the original name, the data record's size and the data record's number.
#include <cstdint>

struct Recovery;

void repairRecyclePaths(Recovery &r, uint64_t partitionStart, uint64_t mftFirstSector, int sectorsPerCluster);
