#pragma once
// Found-by-content files in the tree: a top-level row "按文件类型找到的文件", a folder per type
// (upper-case extension), file rows "f<first sector>.<ext>" that carry their byte extents.
#include "tree/Node.h"
#include "carve/CarveTypes.h"

#include <QString>

struct Recovery;

extern const QString kCarvedRootName;    // "按文件类型找到的文件"
extern const QString kCarvedPartialText; // shown beside a file whose structure ends early

// Appends the top-level row with the files of `result` (in disk order within each type folder).
Node appendCarvedRows(Recovery &r, const CarveResult &result);
// True for the top-level row of found-by-content files.
bool isCarvedRoot(Node item);
// Gives a top-level row read back from a saved scan the found-by-content source when it is that
// row (by its name and empty file-system column); false otherwise.
bool restoreCarvedSource(Recovery &r, Node top);
// True for a file row under that row; `file` gets its extents (the item's stored data).
bool carvedFileOf(Node item, CarvedFile &file);
// Makes `item` stand for `file` (its extents, whether it is whole, its first sector).
void setCarvedFile(Node item, const CarvedFile &file);
