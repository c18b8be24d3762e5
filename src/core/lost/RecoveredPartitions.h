#pragma once
// The scan of a whole-disk line: search the disk for lost NTFS volumes and give each volume
// found a top-level row "恢复的分区N" holding its root directory, in disk order.
struct Recovery;

// Disk d is open as `hDevice` and the model has been reset. Afterwards top-level row i is
// paired with entry i of `volumeRunSets`.
void assembleRecoveredPartitions(Recovery &r, int disk);
