#pragma once
// The disk session: the disk open for reading and the disk list it was chosen from.
#include "platform/PlatformServices.h"
#include "state/Records.h"
#include "vss/ShadowCopyList.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

class ShadowView;

struct DiskSession {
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
};
