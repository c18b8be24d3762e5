#pragma once
// Volume labels of FAT12/16/32 and exFAT volumes, from their root directories.
#include "fat/FatDisk.h"

#include <QString>
#include <cstdint>

// Label of the FAT or exFAT volume starting at `startSector`, read through `read`.
// FAT: empty when there is no label entry; exFAT: "本地磁盘" then.
QString readFatVolumeLabel(const FatRead &read, uint64_t startSector);
