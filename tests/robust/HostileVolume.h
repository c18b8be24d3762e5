#pragma once
// A small NTFS disk image built byte by byte, for names and shapes no formatter would write:
// an MBR with one NTFS partition at sector 2048 (8 sectors per cluster), a contiguous $MFT of
// 320 records, a root folder (record 5) and the records given.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

struct HostileChild {
    uint32_t record = 0;
    QString name; // the name in the parent's index entry
};

struct HostileRecord {
    uint32_t number = 0;   // 16 .. 319
    bool folder = false;
    bool inUse = true;     // false: a deleted record (flags 0 / 2)
    QString name;          // $FILE_NAME name
    uint32_t parent = 5;
    QByteArray data;       // resident $DATA of a file
    QList<HostileChild> children; // index root entries of a folder
    uint64_t dataLcn = 0;  // not 0: the data lies in one run from this cluster (non-resident)
};

constexpr uint64_t kHostilePartitionStart = 2048;
constexpr int kHostileMftRecords = 320;

// The disk image; `rootChildren` are the entries of the root folder's index. `mftClusters`:
// the length of the $MFT's one run as record 0 states it (0: the 320 records it holds).
QByteArray hostileDisk(const QList<HostileRecord> &records, const QList<HostileChild> &rootChildren,
                       uint64_t mftClusters = 0);
