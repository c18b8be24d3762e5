#include "scan/MftRuns.h"

#include "ntfs/MftLocator.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"
#include "state/RecoveryVolume.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace {

// Records the scanned disk has room for (of the volume's record size; the disk may go on for part of a
// cylinder past its geometric size). A damaged $MFT run list that claims more is cut there, so
// no scan sets out to hold or read billions of records; record numbers below stay as they were.
// INT32_MAX when the disk's size is unknown.
uint64_t diskRecordLimit(Recovery &r)
{
    DiskGeometry g;
    if (r.scanDisk < 0 || !r.platform.diskGeometry(r.scanDisk, g))
        return uint64_t(std::numeric_limits<int32_t>::max());
    const uint64_t sectors = (g.cylinders + 1) * g.tracksPerCylinder * g.sectorsPerTrack;
    return std::min<uint64_t>(sectors / (mftRecordBytes(r) / 512), uint64_t(std::numeric_limits<int32_t>::max()));
}

// Appends `runs` to `mftRuns` and, when that holds any, the volume's run set.
void keepRuns(Recovery &r, uint64_t partitionStart, int64_t sectorsPerCluster, const std::vector<MftRun> &runs)
{
    for (const MftRun &run : runs)
        r.mftRuns.append(run);
    if (r.mftRuns.isEmpty())
        return;
    VolumeRunSet set;
    set.partitionStart = partitionStart;
    set.sectorsPerCluster = sectorsPerCluster;
    set.runs = r.mftRuns;
    r.volumeRunSets.append(set);
}

} // namespace

void DecodeDataRuns(Recovery &r, uint64_t partitionStart, uint64_t recordSector, int32_t sectorsPerCluster)
{
    RecoveryVolumeReader disk(r);
    if (const auto runs = mftRunsOfRecord(disk, partitionStart, recordSector, sectorsPerCluster, diskRecordLimit(r),
                                            mftRecordBytes(r)))
        keepRuns(r, partitionStart, sectorsPerCluster, *runs);
}

uint64_t LocateMftRuns(Recovery &r, uint64_t partitionStart, uint64_t mftSector, int64_t sectorsPerCluster)
{
    r.volumeRunSets.clear();
    r.ui.setStatusText(QCoreApplication::translate("MainWindow", "MFT不正常，快速获取簇流信息"));
    RecoveryVolumeReader disk(r);
    ProgressTicker tick(r.ui, 100, 55);
    const MftSearchProgress progress = [&](int probe) {
        if (probe == 0)
            r.ui.range(0, kMftSearchProbes + 1);
        else
            tick.at(uint64_t(probe));
    };
    const MftLocation found =
        locateMft(disk, partitionStart, mftSector, sectorsPerCluster, diskRecordLimit(r), progress, mftRecordBytes(r));
    if (found.found)
        keepRuns(r, found.runsStart, found.sectorsPerCluster, found.runs);
    return found.partitionStart;
}
