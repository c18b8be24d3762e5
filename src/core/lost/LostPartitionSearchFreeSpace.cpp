// Free-space pass: backward windows from the end of every large gap, quick searches for the
// $MFT of a backup boot sector whose pointer is wrong, and forward scans from key positions.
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

#include <algorithm>

using lost_search::kSmallestGap;
using lost_search::progressValue;
using lost_search::searchStopped;

namespace {
constexpr uint64_t kWindowSectors = 20000;
constexpr uint64_t kQuickSearchSectors = 19999;
constexpr uint64_t kForwardScanSectors = 6391456;

class FreeSpacePass {
public:
    FreeSpacePass(Recovery &r, uint64_t readableEnd) : r_(r), readableEnd_(readableEnd) {}
    void searchRange(const FreeRange &range);

private:
    bool backwardWindow(uint64_t p, uint64_t &foundStart);
    bool quickSearch(uint64_t mftSector, const NtfsBootFields &boot, uint64_t &foundStart);
    void forwardScans(const FreeRange &range);
    bool forwardScan(uint64_t z, uint64_t &nextKey);
    bool volumeFromRecords(uint64_t s, uint64_t &nextKey);
    bool volumeFromMirror(uint64_t s, uint64_t &nextKey);
    void addToTotal(uint64_t sectors);

    Recovery &r_;
    RecoveryVolumeReader disk_{r_}; // the same disk, as the NTFS readers take it
    uint64_t readableEnd_;
    uint64_t progressTotal_ = 0; // T: sectors of the volumes found
    int32_t quickSearches_ = 0;  // Q
};

void FreeSpacePass::addToTotal(uint64_t sectors)
{
    progressTotal_ += sectors;
    r_.ui.advance(progressValue(progressTotal_));
}

void FreeSpacePass::searchRange(const FreeRange &range)
{
    const QString text = QStringLiteral("正在寻找丢失的分区,请稍等...");
    r_.ui.setStatusText(text);
    r_.ui.text(text);
    uint64_t p = range.lastSector;
    // Every new window starts at a volume found below the previous one, so p only falls.
    for (;;) {
        uint64_t found = 0;
        if (!backwardWindow(p, found))
            break;
        if (searchStopped(r_))
            return;
        if (found >= p || found <= range.firstSector || found - range.firstSector <= kSmallestGap)
            return;
        p = found;
    }
    forwardScans(range);
}

// Reads p, p-1, ... for 20000 sectors: a backup boot sector whose $MFT is where it says ends the
// window; one whose $MFT is not starts a quick search below the expected $MFT position.
bool FreeSpacePass::backwardWindow(uint64_t p, uint64_t &foundStart)
{
    r_.ui.text(QStringLiteral("2000..."));
    r_.ui.range(0, 2000);
    r_.ui.advance(0);
    bool found = false;
    BatchedSectorReader reader(r_, readableEnd_);
    ProgressTicker tick(r_.ui, 200, 99);
    for (uint64_t count = 1; count <= kWindowSectors && count - 1 <= p; ++count) {
        const uint64_t s = p - (count - 1);
        const uint8_t *sector = reader.sector(s);
        if (tick.at(count)) {
            r_.ui.text(QStringLiteral("正在检查遗漏的分区信息"));
            if (searchStopped(r_))
                return found;
        }
        if (!isNtfsBootSector(sector))
            continue;
        const NtfsBootFields boot = readNtfsBootFields(sector, false);
        uint64_t start = 0;
        if (!sectorBelow(s, boot.totalSectors, start))
            continue;
        const uint64_t mft = start + boot.mftOffset();
        if (isMftRecordZero(r_, mft)) {
            registerVolume(r_, start, mft, boot.sectorsPerCluster);
            addToTotal(boot.totalSectors);
            foundStart = start;
            return true;
        }
        uint64_t quickStart = 0;
        if (quickSearch(mft, boot, quickStart)) {
            foundStart = quickStart;
            found = true;
        }
    }
    return found;
}

// Looks below the $MFT position a backup boot sector gives for a record whose $MFT record 0
// is sound, and takes the volume start from the $MFT's own first cluster.
bool FreeSpacePass::quickSearch(uint64_t mftSector, const NtfsBootFields &boot, uint64_t &foundStart)
{
    ++quickSearches_;
    r_.ui.text(QStringLiteral("正在快速寻找分区信息") + QString::number(quickSearches_));
    r_.ui.range(0, 20000);
    r_.ui.advance(0);
    BatchedSectorReader reader(r_, readableEnd_);
    ProgressTicker tick(r_.ui, 200, 99);
    for (uint64_t count = 1; count <= kQuickSearchSectors && count <= mftSector; ++count) {
        const uint64_t s = mftSector - count;
        const uint8_t *sector = reader.sector(s);
        if (tick.at(count, int(count + 100)) && searchStopped(r_))
            return false;
        if (!isFileRecordSector(sector))
            continue;
        uint64_t m = 0;
        uint32_t number = 0;
        if (!carriedRecordNumber(sector, number) || !sectorBelow(s, 2 * uint64_t(number), m))
            continue;
        if (m == 0)
            return false;
        if (!isMftRecordZero(r_, m))
            continue;
        const int64_t firstCluster = FirstDataLcn(disk_, m);
        uint64_t start = 0;
        if (firstCluster < 0 || !sectorBelow(m, uint64_t(boot.sectorsPerCluster) * uint64_t(firstCluster), start))
            continue;
        registerVolume(r_, start, m, boot.sectorsPerCluster);
        addToTotal(boot.totalSectors);
        foundStart = start;
        return true;
    }
    return false;
}

void FreeSpacePass::forwardScans(const FreeRange &range)
{
    uint64_t z = range.firstSector;
    uint64_t next = 0;
    // Each scan that finds a volume moves the key position past the sector it found it at.
    while (!searchStopped(r_) && forwardScan(z, next)) {
        if (next >= range.lastSector || range.lastSector - next <= kSmallestGap)
            return;
        z = next;
    }
}

// Reads z, z+1, ... for up to 6391456 sectors and stops at the first volume found by its
// primary boot sector, by its $MFT records 0 and 5, or by its $MFT mirror.
bool FreeSpacePass::forwardScan(uint64_t z, uint64_t &nextKey)
{
    r_.ui.text(QStringLiteral("从关键位置寻找分区信息中..."));
    r_.ui.range(0, int(kForwardScanSectors));
    r_.ui.advance(0);
    BatchedSectorReader reader(r_, readableEnd_);
    ProgressTicker tick(r_.ui, 1000, 99);
    for (uint64_t count = 1; count <= kForwardScanSectors; ++count) {
        const uint64_t s = z + (count - 1);
        const uint8_t *sector = reader.sector(s);
        if (tick.at(count) && searchStopped(r_))
            return false;
        if (isNtfsBootSector(sector)) {
            const NtfsBootFields boot = readNtfsBootFields(sector, false);
            const uint64_t mft = s + boot.mftOffset();
            if (isMftRecordZero(r_, mft)) {
                registerVolume(r_, s, mft, boot.sectorsPerCluster);
                addToTotal(boot.totalSectors);
                nextKey = std::max(s + boot.totalSectors, s + 1);
                return true;
            }
            continue;
        }
        if (!isFileRecordNumbered(sector, 0))
            continue;
        if (sectorHoldsRecord(r_, s + 10, 5)) {
            if (volumeFromRecords(s, nextKey))
                return true;
        } else if (sectorHoldsRecord(r_, s + 2, 1)) {
            if (volumeFromMirror(s, nextKey))
                return true;
        }
    }
    return false;
}

// Record 0 at s with record 5 ten sectors later: an $MFT whose boot sectors are gone. The start
// follows from the $MFT's first cluster with eight sectors per cluster.
bool FreeSpacePass::volumeFromRecords(uint64_t s, uint64_t &nextKey)
{
    const int64_t firstCluster = FirstDataLcn(disk_, s);
    uint64_t start = 0;
    if (firstCluster < 0 || !sectorBelow(s, 8 * uint64_t(firstCluster), start))
        return false;
    registerVolume(r_, start, s, 8);
    const uint64_t sectors = BitmapVolumeSectors(disk_, s);
    nextKey = std::max(start + sectors, s + 1);
    return true;
}

// Record 0 at s with record 1 two sectors later but no record 5: the $MFT mirror. Record 1's
// first cluster is the mirror's own position, record 0's that of the $MFT.
bool FreeSpacePass::volumeFromMirror(uint64_t s, uint64_t &nextKey)
{
    const int64_t mirrorCluster = FirstDataLcn(disk_, s + 2);
    const int64_t mftCluster = FirstDataLcn(disk_, s);
    uint64_t start = 0;
    if (mirrorCluster < 0 || mftCluster < 0 || !sectorBelow(s, 8 * uint64_t(mirrorCluster), start))
        return false;
    const uint64_t mft = start + 8 * uint64_t(mftCluster);
    if (!isMftRecordZero(r_, mft))
        return false;
    registerVolume(r_, start, mft, 8);
    const uint64_t sectors = BitmapVolumeSectors(disk_, mft);
    addToTotal(sectors);
    nextKey = std::max(start + sectors, s + 1);
    return true;
}

QList<PartitionEntry> listedBootPartitions(Recovery &r, int disk)
{
    QList<PartitionEntry> known;
    for (const PartitionEntry &p : r.session.partitions) {
        if (p.disk != disk)
            continue;
        uint8_t sector[512];
        if (p.startSector < UINT64_MAX / 512 && ReadDisk512(r, p.startSector * 512, sector) &&
            isJumpBootSector(sector)) {
            PartitionEntry copy;
            copy.disk = p.disk;
            copy.startSector = p.startSector;
            copy.sectorCount = p.sectorCount;
            known.append(copy);
        }
    }
    std::stable_sort(known.begin(), known.end(),
                     [](const PartitionEntry &a, const PartitionEntry &b) { return a.startSector < b.startSector; });
    return known;
}

uint64_t endOf(const PartitionEntry &p)
{
    const uint64_t end = p.startSector + p.sectorCount;
    return end < p.startSector ? UINT64_MAX : end;
}
} // namespace

QList<FreeRange> freeRanges(const QList<PartitionEntry> &known, uint64_t diskSectors)
{
    QList<FreeRange> ranges;
    if (known.isEmpty()) {
        ranges.append({0, diskSectors});
        return ranges;
    }
    if (known.first().startSector > kSmallestGap)
        ranges.append({0, known.first().startSector - 1});
    uint64_t end = endOf(known.first());
    for (int i = 1; i < known.size(); ++i) {
        const uint64_t next = known[i].startSector;
        if (next > end && next - end > kSmallestGap)
            ranges.append({end, next - 1});
        end = std::max(end, endOf(known[i]));
    }
    if (diskSectors > end && diskSectors - end > kSmallestGap)
        ranges.append({end, diskSectors});
    return ranges;
}

void searchFreeSpace(Recovery &r, int disk)
{
    lost_search::enterPhase(lost_search::Phase::FreeSpace);
    r.ui.processEvents();
    const uint64_t diskSectors = DiskSectorCount(r, disk);
    r.knownPartitions = listedBootPartitions(r, disk);
    const QList<FreeRange> ranges = freeRanges(r.knownPartitions, diskSectors);
    uint64_t rangeTotal = 0;
    const uint64_t block = BatchedSectorReader::blockSectorsSetting();
    for (const FreeRange &range : ranges) {
        rangeTotal += range.lastSector - range.firstSector;
        // One backward window and one forward scan per range, as a range without volumes costs.
        const uint64_t scanned = std::min(range.lastSector - range.firstSector, kForwardScanSectors);
        lost_search::planReads((kWindowSectors + scanned) / block + 2);
    }
    r.ui.range(0, progressValue(rangeTotal));
    FreeSpacePass pass(r, findReadableEnd(r, diskSectors));
    for (const FreeRange &range : ranges) {
        if (searchStopped(r))
            return;
        pass.searchRange(range);
    }
    if (searchStopped(r))
        return;
    r.ui.advance(progressValue(rangeTotal));
    r.ui.setStatusText(QStringLiteral("从硬盘空闲空间寻找丢失分区完毕"));
}
