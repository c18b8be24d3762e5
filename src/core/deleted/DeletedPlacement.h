#pragma once
// Step two of the deleted-file scan: places every deleted record (flags 0 or 2, with a name)
// under the chain of its parent folders, and collects the recycle-bin records.
struct Recovery;

// Entry 5 of mftRecords must carry the "删除过的文件" row and entry 0 the "丢失路径的目录" row.
//
// A chain that reaches the root (or a folder already placed) is shown under "删除过的文件". A
// chain whose path is gone is shown under "丢失路径的目录", inside a folder named by the number of
// the lost parent: a parent that is no longer a directory (reused by a file, or unreadable), a
// parent number at or beyond the size of the $MFT, or a parent already met in the same chain (a
// cycle).
void placeDeletedRecords(Recovery &r);

// Adds record `record` to recycleDataRecords or recycleInfoRecords when its name asks for it.
void collectRecycleRecord(Recovery &r, int record);
