#pragma once
// Size, copy and preview of found-by-content files: their bytes are read from their extents.
#include "carve/CarveTypes.h"
#include "tree/Node.h"
#include <QString>

struct Recovery;

// Adds the ticked files under the found-by-content row `root` to the selection size and count.
void addCarvedSelection(Recovery &r, Node root);
// Copies the ticked files under the found-by-content row `root` to
// `destination` + "按文件类型找到的文件/TYPE/". A file whose structure ends early is written as
// found and counted as failed.
void copyCarvedRow(Recovery &r, Node root, const QString &destination);
// Writes the bytes of `file` to the working file `target` (unreadable pieces as zeros); false
// when it could not be written.
bool writeCarvedFileTo(Recovery &r, const CarvedFile &file, const QString &target);
