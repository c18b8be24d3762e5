#pragma once
// Record types of the shared recovery state.
#include "tree/Node.h"
#include "ntfs/DataRuns.h"
#include "partitions/PartitionTable.h"
#include "util/HeapReserve.h"

#include <QList>
#include <QString>
#include <QVector>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>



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

// What the deleted-file scan remembers of one MFT record.
struct MftRecordInfo {
    int32_t flags = -1;         // -1 until read; else the record header flags
    uint32_t parentRecord = 0;  // low 32 bits of the $FILE_NAME parent reference
    int64_t size = 0;           // $DATA size
    QString name;               // $FILE_NAME name
    uint64_t created = 0;       // $STANDARD_INFORMATION creation time (FILETIME), 0 when none
    uint64_t modified = 0;      // $STANDARD_INFORMATION modification time (FILETIME), 0 when none
    uint64_t accessed = 0;      // $STANDARD_INFORMATION access time (FILETIME), 0 when none
    Node item = nullptr;
};

// The entries of the deleted-file scan by record number. A million of them are made at once: they
// lie in one block that the system fills with zeros page by page (on huge pages where it can), so
// making and freeing them costs little beside the scan.
class MftRecordTable {
public:
    MftRecordTable() = default;
    ~MftRecordTable() { clear(); }
    MftRecordTable(const MftRecordTable &) = delete;
    MftRecordTable &operator=(const MftRecordTable &) = delete;

    int size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    MftRecordInfo &operator[](int i) { return entries_[i]; }
    const MftRecordInfo &operator[](int i) const { return entries_[i]; }
    const MftRecordInfo *begin() const { return entries_; }
    const MftRecordInfo *end() const { return entries_ + size_; }

    // No entries; the memory is given back.
    void clear();
    // `n` entries: those below the current size kept, the others new (flags -1, no name, no
    // row). Throws std::bad_alloc when there is no memory for them.
    void resize(int n);

private:
    MftRecordInfo *entries_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
};

inline void MftRecordTable::clear()
{
    for (int i = 0; i < size_; ++i)
        entries_[i].~MftRecordInfo();
    freeLargeBlock(entries_, size_t(capacity_) * sizeof(MftRecordInfo));
    entries_ = nullptr;
    size_ = capacity_ = 0;
}

inline void MftRecordTable::resize(int n)
{
    if (n < 0)
        n = 0;
    if (n <= capacity_) {
        for (int i = n; i < size_; ++i)
            entries_[i].~MftRecordInfo();
        for (int i = size_; i < n; ++i)
            new (&entries_[i]) MftRecordInfo();
        size_ = n;
        return;
    }
    // Grown one entry at a time (a loaded scan), the capacity doubles.
    const int capacity = size_ == 0 ? n : std::max(n, int(std::min<int64_t>(int64_t(capacity_) * 2, INT_MAX)));
    auto *entries = static_cast<MftRecordInfo *>(allocateLargeBlock(size_t(capacity) * sizeof(MftRecordInfo)));
    if (!entries)
        throw std::bad_alloc();
    for (int i = 0; i < size_; ++i) {
        new (&entries[i]) MftRecordInfo(std::move(entries_[i]));
        entries_[i].~MftRecordInfo();
    }
    for (int i = size_; i < n; ++i)
        new (&entries[i]) MftRecordInfo();
    freeLargeBlock(entries_, size_t(capacity_) * sizeof(MftRecordInfo));
    entries_ = entries;
    size_ = n;
    capacity_ = capacity;
}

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
