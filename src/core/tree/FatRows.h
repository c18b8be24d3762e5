#pragma once
// Tree rows of FAT12/16/32 and exFAT volumes: the scan of a volume (root listing, and with
// "恢复删除过的文件" the deleted entries under "删除过的文件" at their old paths), listing a
// folder on double-click, and the volume and entry a row stands for.
#include "tree/Node.h"
#include "fat/FatEntry.h"

#include <QString>
#include <cstdint>
#include <memory>

class FatVolume;
struct Recovery;

// Column 8 of a deleted file or folder whose clusters were given to another file, or whose data
// runs off the volume (tool tip: which of the two).
extern const QString kFatOverwrittenMark;
// Column 8 of a deleted file or folder read from clusters that are marked in use but that no live
// file or folder owns (Windows leaves exFAT bitmap bits of deleted files set): copied, the user
// judges.
extern const QString kFatMaybeOverwrittenMark;
// A deleted exFAT file whose cluster chain was cleared: its place is a guess.
extern const QString kFatGuessedMark;

// Scans the volume at `startSector` into the volume row `volume`; false (nothing added) when no
// FAT or exFAT boot sector, nor a backup, can be used.
bool scanFatVolume(Recovery &r, Node volume, uint64_t startSector);
// Whether `item` belongs to the rows of a FAT or exFAT volume (by its volume row's source).
bool isFatItem(Node item);
// Lists the folder of `item` one level deeper (its read marker becomes "Y").
void expandFatFolder(Recovery &r, Node item);

// The volume of a FAT row (opened once per scan); null when it cannot be read.
std::shared_ptr<const FatVolume> fatVolumeOf(Node item);
// The entry a file or folder row stands for; false for rows without one (volume rows, folders
// made only to hold deleted entries at their path).
bool fatEntryOf(Node item, FatEntry &entry);
void setFatEntry(Node item, const FatEntry &entry);
// Opens the volume at disk byte `volumeOffset` again for top-level row `top` (a saved scan
// shown again); false when it no longer opens.
bool reopenFatVolume(Recovery &r, Node top, uint64_t volumeOffset);
