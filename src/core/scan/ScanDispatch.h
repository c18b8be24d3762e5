#pragma once
// The scan of one disk-list line (double-click, scan button, "恢复删除过的文件").
struct Recovery;

// Scans list line `row` (-1: nothing chosen): a partition line builds its volume's tree,
// a disk line searches the disk for lost NTFS volumes. Ends on the tree page.
void scanListRow(Recovery &r, int row);
