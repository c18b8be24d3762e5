#pragma once
// What a scan that found nothing says: that nothing was found, and which file system the volume
// holds when it is one this program cannot read.
#include "tree/Node.h"
#include <QString>
#include <cstdint>

struct Recovery;

// The status text of a scan that found no file or folder; `fileSystem` names the volume's
// unreadable file system, empty when unknown.
QString emptyScanText(const QString &fileSystem);

// After the scan of the volume at sector `start` (its row `volume`): when no row of the tree has
// anything under it, the status bar says so, naming the file system found by its signature
// (also put in the row's file-system column).
void sayWhenNothingFound(Recovery &r, Node volume, uint64_t start);

// After the whole-disk search for lost volumes: when it found none, the status bar says so.
QString noLostVolumeText();
void sayWhenNoLostVolume(Recovery &r);
