#pragma once
// An NTFS volume as a row's source: its place on the disk and the $MFT runs its rows' record
// numbers are read through.
#include "source/VolumeSource.h"
#include "state/Records.h"

#include <QList>

struct NtfsVolumeRef {
    uint64_t partitionStart = 0; // in sectors of 512 bytes
    int sectorsPerCluster = 0;
    QList<MftRun> runs;
    uint32_t recordBytes = 1024;
};

class NtfsSource : public VolumeSource {
public:
    explicit NtfsSource(NtfsVolumeRef volume) : volume_(std::move(volume)) {}
    SourceKind kind() const override { return SourceKind::Ntfs; }
    void select(Recovery &r) const override;
    void listFolder(Recovery &r, Node folder) const override;
    void sizeTicked(Recovery &r, Node top, TickedWalk &walk) const override;
    void copyTicked(Recovery &r, Node top, const QString &destination, TickedWalk &walk) const override;
    bool writeContent(Recovery &r, Node item, const QString &target) const override;
    const NtfsVolumeRef &volume() const { return volume_; }

private:
    NtfsVolumeRef volume_;
};

// The source of the NTFS volume at `partitionStart` read through the $MFT runs and record size
// the scan has just found.
SourceRef ntfsSourceOfScan(const Recovery &r, uint64_t partitionStart, int sectorsPerCluster);
// The NTFS volume of `item`'s row, or null when its source is another.
const NtfsVolumeRef *ntfsVolumeOf(Node item);
