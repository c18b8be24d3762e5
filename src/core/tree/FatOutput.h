#pragma once
// Size, copy and preview of the ticked rows of FAT12/16/32 and exFAT volumes: ticked folders
// that were never listed are read from the disk, everything else is walked through the tree.
#include "tree/Node.h"
#include <QString>

struct Recovery;

// Adds the ticked files of top-level row `row` to `selectedBytes` / `selectedCount`.
void sizeFatTopLevelRow(Recovery &r, int row);
// Copies the ticked files and folders of top-level row `row` below `destFolder` (ending in "/"):
// folders are made again, a deleted file whose clusters were reused is not written and counts
// as failed, as does a file whose data is only partly known (written, missing bytes as zeros).
void copyFatTopLevelRow(Recovery &r, int row, const QString &destFolder);
// Writes the data of the file row `item` to `target` (the preview's working file).
bool extractFatPreview(Recovery &r, Node item, const QString &target);
