// Whole-disk pass: beyond the geometric end (step 1), backward volume by volume from there
// (step 3), and stride probes for $MFT records over the whole disk with a search of each found
// volume's neighbourhood (step 4).
#include "lost/LostPartitionSearch.h"

#include "session/DiskList.h"
#include "session/RawReader.h"
#include "ntfs/MftLocator.h"
#include "partitions/BootSector.h"
#include "lost/LostPartitionSearchCandidates.h"
#include "lost/LostPartitionSearchReader.h"
#include "lost/LostSearchProgress.h"
#include "state/Recovery.h"
#include "state/RecoveryVolume.h"

#include <QSet>

using lost_search::enterPhase;
using lost_search::kSmallestGap;
using lost_search::Phase;
using lost_search::planReads;
using lost_search::progressValue;
using lost_search::searchStopped;

namespace {
constexpr uint64_t kBeyondEndSectors = 10000;
constexpr uint64_t kWindowSectors = 20000;
constexpr uint64_t kProbeStride = 9999;
constexpr uint64_t kSkipAfterFound = 1000;
constexpr uint64_t kNeighbourhoodSectors = 19999;
constexpr uint64_t kSmallVolume = 10000;
constexpr uint64_t kDeepEnough = 0xA00000;
// Volumes whose surroundings are searched after the stride probes, at most (each costs a few
// dozen batched reads).
constexpr int kMostNeighbourhoods = 256;

// Batched reads of a run of `sectors` consecutive sectors.
uint64_t batchedReads(uint64_t sectors)
{
    const uint64_t block = BatchedSectorReader::blockSectorsSetting();
    return sectors / block + 2;
}

// Lets the window run every thousand sectors of a neighbourhood; true when the search was
// stopped there.
bool stoppedAt(Recovery &r, uint64_t sectorsDone)
{
    if (sectorsDone % 1000 != 99)
        return false;
    r.ui.processEvents();
    return searchStopped(r);
}

void showStep(Recovery &r, int step)
{
    const QString text = QStringLiteral("扫描硬盘共4步：正在执行第%1步").arg(step);
    r.ui.setStatusText(text);
    r.ui.text(text);
}

// A backup boot sector at s: the start of its volume, when that is not before sector 0.
bool volumeStartOfBackup(uint64_t s, const NtfsBootFields &boot, uint64_t &start)
{
    return sectorBelow(s, boot.totalSectors, start);
}

// Step 1: the backup boot sector of the last volume may lie in the partial cylinder past the
// geometric end. Every NTFS boot sector met there moves the origin of step 3.
uint64_t searchBeyondEnd(Recovery &r, BatchedSectorReader &reader, uint64_t diskSectors, uint64_t &progressTotal)
{
    showStep(r, 1);
    r.ui.range(0, int(kBeyondEndSectors));
    r.ui.advance(0);
    uint64_t origin = 0;
    ProgressTicker tick(r.ui, 100, 99);
    for (uint64_t count = 1; count <= kBeyondEndSectors; ++count) {
        const uint64_t s = diskSectors + (count - 1);
        const uint8_t *sector = reader.sector(s);
        if (tick.at(count) && searchStopped(r))
            break;
        if (!isNtfsBootSector(sector))
            continue;
        const NtfsBootFields boot = readNtfsBootFields(sector, true);
        uint64_t start = 0;
        if (!volumeStartOfBackup(s, boot, start))
            continue;
        origin = start;
        const uint64_t mft = start + boot.mftOffset();
        if (acceptCandidate(r, start, mft)) {
            registerVolume(r, start, mft, boot.sectorsPerCluster);
            r.ui.advance(int(uint32_t(boot.totalSectors)));
            progressTotal = boot.totalSectors;
            break;
        }
    }
    return origin;
}

// One step-3 window below p; true with the start of the volume registered in it.
bool backwardWindow(Recovery &r, BatchedSectorReader &reader, uint64_t p, uint64_t &progressTotal, uint64_t &found)
{
    r.searchSteps = int32_t(kWindowSectors);
    r.ui.range(0, int(kWindowSectors));
    ProgressTicker tick(r.ui, 200, 99);
    for (uint64_t count = 1; count <= kWindowSectors && count <= p; ++count) {
        const uint64_t s = p - count;
        const uint8_t *sector = reader.sector(s);
        if (tick.at(count) && searchStopped(r))
            return false;
        if (!isNtfsBootSector(sector))
            continue;
        const NtfsBootFields boot = readNtfsBootFields(sector, true);
        uint64_t start = 0;
        if (!volumeStartOfBackup(s, boot, start))
            continue;
        const uint64_t mft = start + boot.mftOffset();
        if (acceptCandidate(r, start, mft)) {
            registerVolume(r, start, mft, boot.sectorsPerCluster);
            progressTotal += boot.totalSectors;
            r.ui.advance(progressValue(progressTotal));
            found = start;
            return true;
        }
    }
    return false;
}

// Step 3: volume by volume backward from the origin, while the volumes lie deep enough.
void searchBackwardFrom(Recovery &r, BatchedSectorReader &reader, uint64_t origin, uint64_t &progressTotal)
{
    showStep(r, 3);
    uint64_t p = origin;
    uint64_t found = 0;
    // Every window that registers a volume moves p down to its start, which lies below p.
    while (!searchStopped(r) && backwardWindow(r, reader, p, progressTotal, found) && found > kSmallestGap)
        p = found;
}

// Step 4 at probe sector k: a FILE record there leads to its $MFT's record 0; with record 5
// ten sectors later the volume is taken (eight sectors per cluster assumed).
bool probeFindsVolume(Recovery &r, uint64_t probe, uint64_t &start, uint64_t &mft)
{
    uint8_t sector[512];
    if (!ReadDisk512(r, probe * 512, sector) || !isFileRecordSector(sector))
        return false;
    uint32_t number = 0;
    if (!carriedRecordNumber(sector, number) || !sectorBelow(probe, 2 * uint64_t(number), mft))
        return false;
    if (!sectorHoldsRecord(r, mft, 0) || !sectorHoldsRecord(r, mft + 10, 5))
        return false;
    RecoveryVolumeReader diskReader(r);
    const int64_t firstCluster = FirstDataLcn(diskReader, mft);
    if (firstCluster < 0 || !sectorBelow(mft, 8 * uint64_t(firstCluster), start))
        return false;
    return acceptCandidate(r, start, mft);
}

// The count of step-4 probes on a disk of `diskSectors` sectors.
uint64_t strideProbeCount(uint64_t diskSectors)
{
    return diskSectors > kSmallestGap ? (diskSectors - kSmallestGap) / kProbeStride : 0;
}

void strideProbes(Recovery &r, int disk, uint64_t diskSectors, QSet<uint64_t> &searched)
{
    showStep(r, 4);
    enterPhase(Phase::StrideProbes);
    const uint64_t probes = strideProbeCount(diskSectors);
    r.searchSteps = int32_t(progressValue(probes));
    r.ui.range(0, progressValue(probes));
    ProgressTicker tick(r.ui, 100, 99);
    for (uint64_t k = 0; k < probes;) {
        uint64_t start = 0;
        uint64_t mft = 0;
        if (probeFindsVolume(r, kSmallestGap + kProbeStride * k, start, mft)) {
            registerVolume(r, start, mft, 8);
            k += kSkipAfterFound;
            RecoveryVolumeReader diskReader(r);
            searched.insert(start);
            enterPhase(Phase::Neighbourhoods);
            searchNeighbourhood(r, disk, start, BitmapVolumeSectors(diskReader, mft));
            enterPhase(Phase::StrideProbes);
        }
        ++k;
        if (tick.at(k, progressValue(k)) && searchStopped(r))
            return;
    }
}

// The surroundings of every volume found by the other steps (a neighbour's backup boot sector
// just below its start, a neighbour's primary just past its end), the volumes found there
// included.
void searchAroundFound(Recovery &r, int disk, QSet<uint64_t> &searched)
{
    enterPhase(Phase::Neighbourhoods);
    for (int i = 0; i < r.volumeRunSets.size() && searched.size() < kMostNeighbourhoods; ++i) {
        if (searchStopped(r))
            return;
        const VolumeRunSet set = r.volumeRunSets[i];
        if (set.runs.isEmpty() || searched.contains(set.partitionStart))
            continue;
        searched.insert(set.partitionStart);
        RecoveryVolumeReader diskReader(r);
        searchNeighbourhood(r, disk, set.partitionStart, BitmapVolumeSectors(diskReader, set.runs.first().startSector));
    }
}

uint64_t recordedDiskSectors(Recovery &r, int disk)
{
    for (const DiskRecord &record : r.session.disks)
        if (record.disk == disk)
            return record.totalSectors;
    return DiskSectorCount(r, disk);
}

// Backward phase: a volume whose backup boot sector lies within 19999 sectors below P.
// Returns true to repeat from the new P.
bool neighbourBelow(Recovery &r, BatchedSectorReader &reader, uint64_t &p)
{
    for (uint64_t count = 1; count <= kNeighbourhoodSectors && count <= p; ++count) {
        const uint64_t s = p - count;
        const uint8_t *sector = reader.sector(s);
        if (stoppedAt(r, count))
            return false;
        if (!isNtfsBootSector(sector))
            continue;
        const NtfsBootFields boot = readNtfsBootFields(sector, true);
        uint64_t start = 0;
        if (!volumeStartOfBackup(s, boot, start))
            continue;
        const uint64_t mft = start + boot.mftOffset();
        if (!acceptCandidate(r, start, mft))
            continue;
        registerVolume(r, start, mft, boot.sectorsPerCluster);
        p = start;
        return boot.totalSectors > kSmallVolume && start > kDeepEnough;
    }
    return false;
}

// Forward sweep: a volume whose primary boot sector lies within 19999 sectors past E. Every
// boot sector met moves E past its volume. Returns true when a large volume was registered.
bool neighbourAbove(Recovery &r, BatchedSectorReader &reader, uint64_t &end)
{
    for (uint64_t i = 1; i <= kNeighbourhoodSectors; ++i) {
        const uint64_t s = end + i;
        const uint8_t *sector = reader.sector(s);
        if (stoppedAt(r, i))
            return false;
        if (!isNtfsBootSector(sector))
            continue;
        const NtfsBootFields boot = readNtfsBootFields(sector, true);
        end = s + boot.totalSectors;
        const uint64_t mft = s + boot.mftOffset();
        if (acceptCandidate(r, s, mft)) {
            registerVolume(r, s, mft, boot.sectorsPerCluster);
            return boot.totalSectors > kSmallVolume;
        }
    }
    return false;
}
} // namespace

void searchNeighbourhood(Recovery &r, int disk, uint64_t volumeStart, uint64_t volumeSectors)
{
    const uint64_t diskSectors = DiskSectorCount(r, disk);
    BatchedSectorReader reader(r, findReadableEnd(r, diskSectors));
    planReads(2 * batchedReads(kNeighbourhoodSectors));
    uint64_t end = volumeStart + volumeSectors;
    // Each repeat starts below the volume just registered, so P only falls.
    uint64_t p = volumeStart;
    while (neighbourBelow(r, reader, p)) {
    }
    if (searchStopped(r))
        return;
    const uint64_t recorded = recordedDiskSectors(r, disk);
    // Each further sweep starts past a volume of more than 10000 sectors, so E only grows.
    while (neighbourAbove(r, reader, end) && recorded > end && recorded - end > kDeepEnough) {
    }
}

void searchWholeDisk(Recovery &r, int disk)
{
    if (searchStopped(r))
        return;
    const uint64_t diskSectors = DiskSectorCount(r, disk);
    const uint64_t readableEnd = findReadableEnd(r, diskSectors);
    const uint64_t probes = strideProbeCount(diskSectors);
    const uint64_t boundaryBudget = boundaryReadBudget(probes);
    planReads(batchedReads(kBeyondEndSectors) + batchedReads(kWindowSectors) + probes +
              boundaryReadCount(readableEnd, boundaryBudget));
    enterPhase(Phase::BackwardFromEnd);
    BatchedSectorReader reader(r, readableEnd);
    uint64_t progressTotal = 0;
    const uint64_t origin = searchBeyondEnd(r, reader, diskSectors, progressTotal);
    if (searchStopped(r))
        return;
    searchBackwardFrom(r, reader, origin, progressTotal);
    if (searchStopped(r))
        return;
    QSet<uint64_t> searched;
    strideProbes(r, disk, diskSectors, searched);
    searchAroundFound(r, disk, searched);
    if (searchStopped(r))
        return;
    probeAlignedBootSectors(r, readableEnd, boundaryBudget);
}
