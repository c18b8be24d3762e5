#pragma once
// MBR (with extended chains) and GPT partition tables.
#include "state/Records.h"

#include <QList>
#include <cstdint>

struct Recovery;

struct PartitionTable {
    bool readable = false;      // sector 0 (and the GPT array, if any) could be read
    uint32_t diskSignature = 0; // bytes 440..443 of sector 0
    uint32_t sectorBytes = 512; // the table's sector: 512, or 4096 on a disk of 4 KiB logical sectors
    QList<PartitionEntry> partitions; // disk, startSector, sectorCount filled, in 512-byte sectors
};

// Reads the table of the disk open as `hDevice` (disk number `disk`). Its starts and lengths count
// sectors of the disk's logical sector size (the platform's, or what the disk shows); they are
// converted to 512-byte sectors.
PartitionTable readPartitionTable(Recovery &r, int disk);

namespace partition_table {
// Parses a GPT entry array (128-byte entries) whose LBAs count `sectorBytes`-byte sectors.
constexpr int kMaxEbrLinks = 1024;
QList<PartitionEntry> parseGptEntries(const uint8_t *entries, size_t length, int disk, uint32_t sectorBytes = 512);
}
