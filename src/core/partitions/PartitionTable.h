#pragma once
// MBR (with extended chains) and GPT partition tables.
#include "state/Records.h"

#include <QList>
#include <cstdint>

struct Recovery;

struct PartitionTable {
    bool readable = false;      // sector 0 (and the GPT array, if any) could be read
    uint32_t diskSignature = 0; // bytes 440..443 of sector 0
    QList<PartitionEntry> partitions; // disk, startSector, sectorCount filled
};

// Reads the table of the disk open as `hDevice` (disk number `disk`).
PartitionTable readPartitionTable(Recovery &r, int disk);

namespace partition_table {
// Parses a GPT entry array (128-byte entries).
constexpr int kMaxEbrLinks = 1024;
QList<PartitionEntry> parseGptEntries(const uint8_t *entries, size_t length, int disk);
}
