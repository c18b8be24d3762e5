#pragma once
// Size, copy and preview of found-by-content files: their bytes are read from their extents.
#include "carve/CarveTypes.h"
#include "tree/Node.h"
#include <QString>

struct Recovery;

// Adds the ticked files under top-level row `row` to the selection size and count; false when
// the row is not the found-by-content row (the caller handles it then).
bool addCarvedSelection(Recovery &r, int row);
// Copies the ticked files under top-level row `row` to `destination` + "按文件类型找到的文件/TYPE/";
// false when the row is not the found-by-content row. A file whose structure ends early is
// written as found and counted as failed.
bool copyCarvedRow(Recovery &r, int row, const QString &destination);
// Shows a clicked found-by-content file in the preview; false when `item` is not such a file.
bool previewCarvedFile(Recovery &r, Node item);
// Writes the bytes of `file` to the working file `target` (unreadable pieces as zeros); false
// when it could not be written.
bool writeCarvedFileTo(Recovery &r, const CarvedFile &file, const QString &target);
