#pragma once
// Volume labels of FAT12/16/32 and exFAT volumes, from their root directories.
#include <QString>
#include <cstdint>

struct Recovery;

// Label of the FAT or exFAT volume starting at `startSector` of the open disk.
// FAT: empty when there is no label entry; exFAT: "本地磁盘" then.
QString readFatVolumeLabel(Recovery &r, uint64_t startSector);
