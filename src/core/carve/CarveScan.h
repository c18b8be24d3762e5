#pragma once
// "按文件类型恢复": files found by their content in a disk-list line.
struct Recovery;

// Carves list line `row`: a partition line its volume's free clusters when its file system can
// be read, else the whole partition; a disk line the whole disk. The tree then holds one
// top-level row "按文件类型找到的文件". Progress (with the time left) goes to the scan window.
void carveListRow(Recovery &r, int row);
// Stops a running carve; what it found until then is listed.
void stopCarve();
