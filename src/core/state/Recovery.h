#pragma once
// The shared recovery state: everything the operations read and write, plus the
// services they reach the outside through (platform, user interface, tree model).
#include "RecoveryUi.h"
#include "disk/CarefulRead.h"
#include "output/CopyJob.h"
#include "output/SizeTally.h"
#include "platform/PlatformServices.h"
#include "session/DiskSession.h"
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

    DiskSession session; // the open disk and the disk list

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

    // The size of the ticked items, and the current copy.
    SizeTally size;
    CopyJob copy;
    bool copyStreams = false; // named streams are written beside their files as NAME:STREAM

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
