#pragma once
// Record types of the shared recovery state.
#include "tree/Node.h"
#include "ntfs/DataRuns.h"
#include "partitions/PartitionTable.h"
#include "state/MftRecordTable.h"

#include <QList>
#include <QString>
#include <QVector>
#include <cstdint>



// One disk.
struct DiskRecord {
    int32_t disk = 0;
    uint64_t totalSectors = 0; // cylinders x tracks per cylinder x sectors per track
};

// The $MFT layout of one decoded volume.
struct VolumeRunSet {
    uint64_t partitionStart = 0;
    int64_t sectorsPerCluster = 0;
    QList<MftRun> runs;
};

// One line of the disk list: a partition line (partitionIndex >= 0) or a disk line.
struct ListLine {
    QString text;
    int partitionIndex = -1; // index into `partitions`, -1 for a disk line
    int32_t disk = 0;
    int shadowCopy = 0; // shadow copy N (from 1) of the partition; -1: its copies cannot be read
    QString fileSystem; // a partition's file system as its first sectors name it ("NTFS", "ext4"), or empty
};

// Read-position record of the raw reader: the byte offset of the current read.
struct Overlapped {
    uint32_t offset = 0;
    uint32_t offsetHigh = 0;
};
