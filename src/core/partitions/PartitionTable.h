#pragma once
// MBR (with extended chains) and GPT partition tables.
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

// One partition of a disk, as listed or as found again by the lost-partition search.
struct PartitionEntry {
    int32_t disk = 0;
    uint64_t startSector = 0;
    uint64_t sectorCount = 0;
    QString letterText;
    QString volumeLabel;
};

// The disk a table is read from: its bytes, the logical sector size the system reports (0 when
// it reports none) and its number in the disk list.
struct TableDisk {
    std::function<bool(uint64_t offset, void *buffer, size_t length)> read;
    uint32_t toldSectorBytes = 0;
    int number = 0;
};

struct PartitionTable {
    bool readable = false;      // sector 0 (and the GPT array, if any) could be read
    uint32_t diskSignature = 0; // bytes 440..443 of sector 0
    uint32_t sectorBytes = 512; // the table's sector: 512, or 4096 on a disk of 4 KiB logical sectors
    QList<PartitionEntry> partitions; // disk, startSector, sectorCount filled, in 512-byte sectors
};

// Reads the table of `disk`. Its starts and lengths count sectors of the disk's logical sector size
// (the reported one, or what the disk shows); they are converted to 512-byte sectors.
PartitionTable readPartitionTable(const TableDisk &disk);

namespace partition_table {
// Parses a GPT entry array (128-byte entries) whose LBAs count `sectorBytes`-byte sectors.
constexpr int kMaxEbrLinks = 1024;
QList<PartitionEntry> parseGptEntries(const uint8_t *entries, size_t length, int disk, uint32_t sectorBytes = 512);
}
