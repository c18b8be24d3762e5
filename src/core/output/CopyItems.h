#pragma once
// Copying the ticked items to a folder on another disk.
#include "tree/Node.h"
#include <QString>

#include "output/OperationResults.h"

struct TickedWalk;
struct Recovery;

// The save button / "复制勾选的文件": warns, sizes the selection, asks for a folder, refuses one
// on the disk being recovered, copies every ticked item and reports how many files were written
// and how many failed.
CopyResult ergodicAllItemCopy(Recovery &r);
// Copies what is ticked under top-level item `item` into `FileSavePath` (ending with "/").
// Ticked folders are copied whole with their content on disk; the ticked descendants of a
// partially ticked folder go under a folder of the same name.
void ergodicItemCopy(Recovery &r, Node item, const QString &FileSavePath);
// The same as one step of a copy of several rows, which share `walk`.
void ergodicItemCopy(Recovery &r, Node item, const QString &FileSavePath, TickedWalk &walk);

// Whether the copy that ran last wrote everything it was asked for: nothing failed, no byte
// unreadable, not cancelled (files skipped because they were already there do not count).
bool copyComplete(const Recovery &r);
// The end-of-copy texts: for the status bar and for the copy window. The completion texts only
// when the copy is complete; otherwise what was written, failed, skipped and unreadable.
QString copyStatusSummary(const Recovery &r);
QString copyFinishSummary(const Recovery &r);
