#pragma once
// A FAT12/16/32 or exFAT volume read through a FatRead: its layout, the FAT, the exFAT
// allocation bitmap, directory listings (live and deleted entries) and where a file's data lies.
// Results carry the disk byte offset of what failed.
#include "fat/FatBootSector.h"
#include "fat/FatDisk.h"
#include "fat/FatEntry.h"
#include "fat/FatTable.h"

#include <memory>
#include <mutex>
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
    bool maybeOverwritten = false; // a deleted folder read from clusters marked in use that no live
                                   // file or folder owns
    bool guessed = false;          // a deleted exFAT folder whose cluster chain was cleared: read
                                   // from the free clusters after its first one
};

enum class FatDataState {
    Complete,    // the data's clusters are known (live chain, or free clusters of a deleted file)
    Overwritten, // a deleted file a cluster of which a live file or folder owns
    Damaged,     // the chain is broken or runs off the volume: only part of the data is known
    // A deleted file read from clusters that are marked in use (FAT entry, exFAT bitmap bit) but
    // that no live file or folder owns, or whose beginning does not look like its type: copied,
    // for the user to judge.
    MaybeOverwritten,
    // A deleted exFAT file kept in a cluster chain whose FAT entries were cleared on delete: its
    // data is taken from the free clusters after its first one, a guess (the file was not in one
    // piece when written): copied, for the user to judge.
    Guessed,
};

struct FatData {
    std::vector<DiskExtent> extents; // in file order, at most the valid size in all
    uint64_t zeroTail = 0;           // bytes after the extents that read as zeros (exFAT valid length)
    FatDataState state = FatDataState::Complete;
    uint64_t errorOffset = 0;
    // Every byte of the file is in `extents` and `zeroTail` (complete, or maybe overwritten).
    bool whole() const
    {
        return state == FatDataState::Complete || state == FatDataState::MaybeOverwritten ||
               state == FatDataState::Guessed;
    }
};

class FatVolume {
public:
    // Opens the volume at disk byte `volumeOffset`: the primary boot sector, else the backup
    // (FAT32: sector 6; exFAT: the backup boot region at sector 12). `diskBytes` (0: unknown) is
    // the real size of the disk: no buffer is sized past what it can hold.
    static FatOpenResult open(FatRead read, uint64_t volumeOffset, uint64_t diskBytes = 0);

    const FatLayout &layout() const { return layout_; }
    const FatTable &table() const { return table_; }
    // The root folder as an entry (FAT12/16: first cluster 0, the fixed area).
    FatEntry root() const;
    // The entries of folder `dir` (live; deleted ones too with `withDeleted`).
    FatListing list(const FatEntry &dir, bool withDeleted) const;
    // Where the data of `file` lies.
    FatData data(const FatEntry &file) const;
    // Whether cluster `c` is marked in use (FAT entry, or the exFAT allocation bitmap). Windows
    // leaves the bitmap bits of deleted exFAT files set: a mark alone does not say who uses it.
    bool clusterInUse(uint32_t c) const;
    // Whether cluster `c` belongs to a live file or folder: its FAT chain, an exFAT entry's
    // contiguous allocation, the exFAT bitmap or up-case table. Found by one walk over the live
    // tree, made the first time it is asked.
    bool ownedByLive(uint32_t c) const;
    // Whether that walk read every live folder whole (else clusters marked in use may belong to
    // a file it could not see).
    bool liveWalkComplete() const;

private:
    FatVolume(FatRead read, const FatLayout &layout);
    std::vector<DiskExtent> clusterExtents(const std::vector<ClusterRun> &runs, uint64_t bytes) const;
    // Clusters of a deleted file or folder: `count` from `first` on, skipping clusters in use.
    bool freeClustersFrom(uint32_t first, uint64_t count, std::vector<ClusterRun> &runs) const;
    // A folder's clusters; for a deleted folder `listing` is told whether they are taken.
    ChainResult directoryClusters(const FatEntry &dir, FatListing *listing) const;
    // Cuts directory extents at the end of the disk; what is cut counts as unreadable.
    void keepOnDisk(std::vector<DiskExtent> &extents, FatListing &listing) const;
    void restoreClearedHighWord(FatEntry &e, uint32_t near) const;
    enum class Likeness { Unknown, Yes, No };
    Likeness startsLike(const FatEntry &e, uint32_t cluster) const;
    std::vector<ClusterRun> deletedFolderClusters(uint32_t first) const;
    // Clusters of a deleted exFAT file or folder kept in a FAT chain (other systems: the free
    // clusters from `first`). Windows leaves the FAT entries of what it deletes: a chain that
    // still runs exactly `count` clusters to its end mark is followed. When the entries were
    // cleared (Linux clears them) the free clusters from `first` on are taken and, for more than
    // one cluster, `guessed` is set. False when not `count` clusters could be found.
    bool deletedClusters(uint32_t first, uint64_t count, std::vector<ClusterRun> &runs, bool &guessed) const;
    bool readExtents(const std::vector<DiskExtent> &extents, std::vector<uint8_t> &bytes, FatListing &listing) const;
    void loadBitmap();
    void findLiveClusters() const;
    // Whether the free clusters of a deleted file or folder go past cluster `c`.
    bool skippedByDeleted(uint32_t c) const;
    // Overwritten when a live file owns a cluster of `runs`, maybe overwritten when one is marked
    // in use.
    void judgeDeletedRuns(const std::vector<ClusterRun> &runs, FatData &out) const;
    // Clusters a contiguous run of `count` from `first` could hold on the disk.
    uint64_t clustersOnDisk(uint32_t first, uint64_t count) const;

    FatRead read_;
    FatLayout layout_;
    uint64_t diskBytes_ = 0;
    FatTable table_;
    std::vector<uint8_t> bitmap_; // exFAT: one bit per cluster from cluster 2
    std::vector<ClusterRun> metaRuns_; // exFAT: the bitmap's and the up-case table's clusters
    mutable std::once_flag liveOnce_;
    mutable std::vector<ClusterRun> live_; // sorted, merged
    mutable bool liveComplete_ = true;
};

// Whether a FAT12/16/32 or exFAT volume starts at disk byte `offset` (a bare volume without a
// partition table); its kind and size when it does.
struct FatProbe {
    bool found = false;
    FatKind kind = FatKind::Fat32;
    uint64_t bytes = 0;
};
FatProbe probeFatVolume(const FatRead &read, uint64_t offset);
