#pragma once
// A FAT12/16/32 or exFAT volume read through a FatRead: its layout, the FAT, the exFAT
// allocation bitmap, directory listings (live and deleted entries) and where a file's data lies.
// Results carry the disk byte offset of what failed.
#include "fat/FatBootSector.h"
#include "fat/FatDisk.h"
#include "fat/FatEntry.h"
#include "fat/FatTable.h"

#include <memory>
#include <vector>

class FatVolume;

struct FatOpenResult {
    std::shared_ptr<const FatVolume> volume; // null when no usable boot sector was found
    BootError error = BootError::NotFat;
    uint64_t errorOffset = 0;
};

struct FatListing {
    std::vector<FatEntry> entries;
    uint64_t unreadableBytes = 0; // directory bytes that could not be read (taken as zeros)
    ChainError chainError = ChainError::None;
    uint64_t errorOffset = 0;     // disk byte offset of the first failure
    int badSets = 0;              // exFAT entry sets that failed their checksum
    bool overwritten = false;     // a deleted folder whose clusters now hold something else
};

enum class FatDataState {
    Complete,    // the data's clusters are known (live chain, or free clusters of a deleted file)
    Overwritten, // a deleted file whose clusters were given to another file
    Damaged,     // the chain is broken or runs off the volume: only part of the data is known
};

struct FatData {
    std::vector<DiskExtent> extents; // in file order, at most the valid size in all
    uint64_t zeroTail = 0;           // bytes after the extents that read as zeros (exFAT valid length)
    FatDataState state = FatDataState::Complete;
    uint64_t errorOffset = 0;
};

class FatVolume {
public:
    // Opens the volume at disk byte `volumeOffset`: the primary boot sector, else the backup
    // (FAT32: sector 6; exFAT: the backup boot region at sector 12).
    static FatOpenResult open(FatRead read, uint64_t volumeOffset);

    const FatLayout &layout() const { return layout_; }
    const FatTable &table() const { return table_; }
    // The root folder as an entry (FAT12/16: first cluster 0, the fixed area).
    FatEntry root() const;
    // The entries of folder `dir` (live; deleted ones too with `withDeleted`).
    FatListing list(const FatEntry &dir, bool withDeleted) const;
    // Where the data of `file` lies.
    FatData data(const FatEntry &file) const;
    // Whether cluster `c` belongs to a live file (FAT entry, or the exFAT allocation bitmap).
    bool clusterInUse(uint32_t c) const;

private:
    FatVolume(FatRead read, const FatLayout &layout);
    std::vector<DiskExtent> clusterExtents(const std::vector<ClusterRun> &runs, uint64_t bytes) const;
    // Clusters of a deleted file or folder: `count` from `first` on, skipping clusters in use.
    bool freeClustersFrom(uint32_t first, uint64_t count, std::vector<ClusterRun> &runs) const;
    ChainResult directoryClusters(const FatEntry &dir, bool &overwritten) const;
    void restoreClearedHighWord(FatEntry &e, uint32_t near) const;
    enum class Likeness { Unknown, Yes, No };
    Likeness startsLike(const FatEntry &e, uint32_t cluster) const;
    std::vector<ClusterRun> deletedFolderClusters(uint32_t first) const;
    bool readExtents(const std::vector<DiskExtent> &extents, std::vector<uint8_t> &bytes, FatListing &listing) const;
    void loadBitmap();

    FatRead read_;
    FatLayout layout_;
    FatTable table_;
    std::vector<uint8_t> bitmap_; // exFAT: one bit per cluster from cluster 2
};

// Whether a FAT12/16/32 or exFAT volume starts at disk byte `offset` (a bare volume without a
// partition table); its kind and size when it does.
struct FatProbe {
    bool found = false;
    FatKind kind = FatKind::Fat32;
    uint64_t bytes = 0;
};
FatProbe probeFatVolume(const FatRead &read, uint64_t offset);
