#pragma once
// The deleted-file scan: reads every $MFT record once, then places deleted files and folders under
// the paths they had ("删除过的文件") or, when that path is gone, under "丢失路径的目录".
#include <cstdint>

struct Recovery;

// The records are decoded on `decodeThreads` threads (0: defaultDecodeThreads(), one for a small
// $MFT); the result is the same for any number.
void scanDeletedFiles(Recovery &r, uint64_t partitionStart, uint64_t mftFirstSector, int sectorsPerCluster,
                      int decodeThreads = 0);
