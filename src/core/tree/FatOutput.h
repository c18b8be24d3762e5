#pragma once
// Size, copy and preview of the ticked rows of FAT12/16/32 and exFAT volumes: ticked folders
// that were never listed are read from the disk, everything else is walked through the tree.
#include "tree/Node.h"
#include <QString>

class FatVolume;
struct Recovery;

// Adds the ticked files of top-level row `top` of `volume` to the size tally.
void sizeFatTopLevelRow(Recovery &r, const FatVolume &volume, Node top);
// Copies the ticked files and folders of top-level row `top` of `volume` below `destFolder` (ending in "/"):
// folders are made again, a deleted file whose clusters were reused is not written and counts
// as failed, as does a file whose data is only partly known (written, missing bytes as zeros).
void copyFatTopLevelRow(Recovery &r, const FatVolume &volume, Node top, const QString &destFolder);
// Writes the data of the file row `item` of `volume` to `target` (a working file, replaced);
// false when the file holds not all of it.
bool extractFatPreview(Recovery &r, const FatVolume &volume, Node item, const QString &target);
