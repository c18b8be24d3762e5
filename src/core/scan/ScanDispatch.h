#pragma once
// The scan of one disk-list line (double-click, scan button, "恢复删除过的文件").
#include <QString>

struct Recovery;
struct ListLine;

// Scans list line `row` (-1: nothing chosen): a partition line builds its volume's tree,
// a disk line searches the disk for lost NTFS volumes. Ends on the tree page.
void scanListRow(Recovery &r, int row);

// Name of the volume row a scan of `line` makes: a shadow copy's name, else the partition's mount
// point, else characters 10 to 19 of its line.
QString volumeRowName(const Recovery &r, const ListLine &line);
