#pragma once
// The shared recovery state: everything the operations read and write, plus the
// services they reach the outside through (platform, user interface, tree model).
#include "RecoveryUi.h"
#include "disk/CarefulRead.h"
#include "output/CopyFailure.h"
#include "output/OutputName.h"
#include "platform/PlatformServices.h"
#include "state/Records.h"
#include "vss/ShadowCopyList.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class NodeModel;
struct MftChildrenCache;
class ShadowView;

struct Recovery {
    Recovery(PlatformServices &platform, RecoveryUi &ui);
    ~Recovery();
    Recovery(const Recovery &) = delete;
    Recovery &operator=(const Recovery &) = delete;

    PlatformServices &platform;
    RecoveryUi &ui;
    NodeModel *model; // the tree of found items; owned

    // Device access
    int hDevice = kInvalidHandle;
    // Readable end of the disk open as `probedHandle` in bytes (see readableDeviceEnd).
    int probedHandle = kInvalidHandle;
    uint64_t probedEnd = 0;
    Overlapped overlapped;

    // Disk and partition list
    QList<PartitionEntry> partitions;
    QList<DiskRecord> disks;
    QString assignedLetters;
    QList<ListLine> listLines; // the lines of the disk list, in display order
    std::map<int, ShadowCopyList> shadowCopies; // by index into `partitions`
    // The shadow copy the scanned line shows: reads of its partition go through it.
    std::shared_ptr<ShadowView> shadowView;

    // The scanned line
    QString scanDriveText;
    QString scanLineTail;
    int scanDisk = -1;          // disk of the scanned line (destination check of the copy)
    bool recoverDeleted = false;
    QIcon driveIcon;

    // NTFS volume state
    QList<MftRun> mftRuns;
    uint32_t mftRecordBytes = 1024; // record size of the scanned volume (its boot sector's, or 1024)
    QList<VolumeRunSet> volumeRunSets;
    int32_t mftRecordTotal = 0;
    int32_t mftRecordsDone = 0;
    // Children by parent of the listed volume's $MFT, read once when an index block cannot be read.
    std::shared_ptr<MftChildrenCache> mftChildren;
    // Disk byte offsets of the index blocks a listing, size or copy could not read.
    std::set<uint64_t> unreadableIndexBlocks;
    uint64_t timeScratch = 0;

    // Tree and items
    int32_t newItemsChecked = 0;

    // Selection size
    int32_t sizeCalcEnabled = 1;
    int32_t selectedCount = 0;
    uint64_t selectedBytes = 0;
    QSet<uint32_t> sizedFolders; // folders the current size walk has entered

    // Copy
    uint64_t copiedBytes = 0;
    uint64_t writtenBytes = 0;    // bytes of the files the current copy wrote in full
    int32_t copiedMiBBase = 0;
    bool copyCancelled = false;
    int32_t copiedFiles = 0;      // files written completely by the current copy
    int32_t failedFiles = 0;      // files, streams or records that could not be read or written in full
    std::vector<CopyFailure> copyFailures; // what failed, with its disk offset (see noteCopyFailure)
    QStringList skippedPaths;     // output files already there, left untouched (relative paths)
    uint64_t unreadableBytes = 0; // source bytes that could not be read (written as zeros)
    std::vector<CopyUnreadable> unreadableRanges; // their disk byte ranges, in copy order
    bool copyStreams = false;     // named streams are written beside their files as NAME:STREAM
    int32_t namedStreams = 0;     // named streams of the files copied
    int32_t streamsWritten = 0;
    QSet<QString> copiedPaths;    // output files the current copy created
    QSet<QString> createdFolders; // output folders the current copy created (no "/" at the end)
    int32_t renamedFiles = 0;     // files written under another name than the one on the disk
    QString copyDestination;      // the folder the current copy writes into, ending in '/'
    QHash<QString, QString> copyFolderOrigins; // folder written (ending in '/') -> its path on the disk
    std::vector<RenamedFile> renamedPaths;     // what goes into the rename list
    QString copyFailureList;                   // the list of failed files written, relative to the destination

    // Preview
    QString previewName;
    QString previewExt;
    QString previewVerdict; // the verdict of the file the preview shows ("" when none)
    QString previewTarget; // when set, a preview extraction writes there whatever the suffix (content checks)

    // Deleted files and lost partitions
    MftRecordTable mftRecords;
    QList<int32_t> parentChain;
    QList<int32_t> recycleDataRecords;
    QList<int32_t> recycleInfoRecords;
    int32_t fullRecyclePath = 0;
    int32_t searchSteps = 0;
    QList<PartitionEntry> knownPartitions;

    // Control
    int32_t idle = 1;
};
