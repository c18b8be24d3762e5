#include "scan/ScanDispatch.h"

#include "source/NtfsSource.h"

#include "deleted/DeletedScan.h"
#include "deleted/ReformattedRoot.h"
#include "session/RawReader.h"
#include "ntfs/BootSector.h"
#include "ntfs/MftLocator.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "partitions/BootSector.h"
#include "lost/RecoveredPartitions.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"
#include "tree/FatRows.h"
#include "tree/ListingWalk.h"
#include "util/ByteView.h"
#include "scan/MftRuns.h"
#include "scan/EmptyScan.h"
#include "vss/ShadowSelect.h"

#include <QCoreApplication>
#include "tree/NodeModel.h"

namespace {

const QString kRebuilt = QStringLiteral("数据重建完毕，请勾选要恢复的数据");
constexpr int32_t kSmallestFullMft = 257;
// Record positions past a small $MFT's end looked at for records of an older one.
constexpr uint32_t kOlderMftWindow = 256;

// Everything a scan starts from: the emptied state of the previous one.
void resetScanState(Recovery &r)
{
    r.idle = 0;
    r.size.sizeCalcEnabled = 1;
    r.size.selectedBytes = 0;
    r.volumeRunSets.clear();
    resetTree(r);
    r.mftRecordsDone = 0;
    r.mftRecordBytes = kMftRecordSize;
}

} // namespace

QString volumeRowName(const Recovery &r, const ListLine &line)
{
    if (line.shadowCopy > 0)
        return shadowCopyName(line.shadowCopy);
    if (line.partitionIndex >= 0 && line.partitionIndex < r.session.partitions.size()) {
        QString mount = r.session.partitions[line.partitionIndex].letterText.trimmed();
        if (mount.startsWith(QLatin1Char('(')) && mount.endsWith(QLatin1Char(')')))
            mount = mount.mid(1, mount.size() - 2);
        if (!mount.isEmpty())
            return mount;
    }
    return line.text.mid(10, 10);
}

namespace {

int32_t mftRecordSum(const Recovery &r)
{
    int64_t total = 0;
    for (const MftRun &run : r.mftRuns)
        total += run.recordCount;
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

void listRoot(Recovery &r, Node volume, uint64_t start, int spc)
{
    listRecordRows(r, volume, start, kRootRecord, spc, 0);
}

// Evidence of a quick reformat: past the end of the current $MFT's first run, where an older $MFT
// at the same place went on, lie sound records that carry the numbers of their places (record n
// at the n-th record position). A small $MFT alone is no evidence: every freshly formatted
// volume has one.
bool hasOlderLargerMft(Recovery &r)
{
    if (r.mftRuns.isEmpty() || r.mftRuns.first().recordCount <= 0)
        return false;
    const MftRun &first = r.mftRuns.first();
    const uint32_t recordBytes = mftRecordBytes(r);
    const uint64_t recordSectors = recordBytes / kSectorSize;
    const uint32_t end = uint32_t(first.recordCount);
    MftReadAhead readAhead(r);
    MftRecordImage image;
    for (uint32_t n = end; n < end + kOlderMftWindow; ++n) {
        if (!readMftRecordAt(r, first.startSector + recordSectors * n, image))
            return false; // the disk ends there, or fails: nothing seen
        if (passesFullCheckAs(image.view(), n))
            return true;
    }
    return false;
}

// The first half of $MFT record 0 is sound: "FILE", record 0 (by its number, or by its name in
// the older layout that has none), USN equal to bytes 510/511.
bool isNormalMftStart(const uint8_t *sector)
{
    return passesFullCheckAs(ByteView(sector, kSectorSize), 0);
}

void scanNtfsVolume(Recovery &r, Node volume, uint64_t start, const uint8_t *boot)
{
    r.ui.setStatusText(QCoreApplication::translate("MainWindow", "是NTFS分区,执行快速扫描"));
    const NtfsGeometry geometry = decodeNtfsBootSector(ByteView(boot, kSectorSize)).geometry;
    const int spc = int(geometry.clusterSectors512());
    if (isSupportedRecordSize(geometry.mftRecordBytes))
        r.mftRecordBytes = geometry.mftRecordBytes;
    const int64_t mftRel = geometry.mftStartSectors();
    setCellText(r, volume, colMftStart, QString::number(mftRel));
    setCellText(r, volume, colClusterSize, QString::number(spc));
    const uint64_t mftSector = start + uint64_t(mftRel);
    uint8_t first[kSectorSize];
    ReadDisk512(r, mftSector * kSectorSize, first);
    setCellText(r, volume, colFileSystem, QStringLiteral("NTFS"));
    if (isNormalMftStart(first)) {
        r.ui.setStatusText(QCoreApplication::translate("MainWindow", "MFT正常"));
        DecodeDataRuns(r, start, mftSector, spc);
        r.mftRecordTotal = mftRecordSum(r);
        r.ui.range(0, r.mftRecordTotal);
        // Runs that do not decode are searched for as on a reformatted volume.
        if (r.mftRuns.isEmpty() || (r.mftRecordTotal < kSmallestFullMft && hasOlderLargerMft(r))) {
            setCellText(r, volume, colRead, QStringLiteral("格"));
            r.mftRuns.clear();
            LocateMftRuns(r, start, mftSector, spc);
            setSourceOf(volume, ntfsSourceOfScan(r, start, spc));
            listReformattedRoot(r, volume);
        } else {
            setCellText(r, volume, colRead, QStringLiteral("删"));
            const uint64_t mftFirst = r.mftRuns.first().startSector;
            setSourceOf(volume, ntfsSourceOfScan(r, start, spc));
            listRoot(r, volume, start, spc);
            if (r.recoverDeleted)
                scanDeletedFiles(r, start, mftFirst, spc);
        }
        r.ui.setStatusText(kRebuilt);
        return;
    }
    LocateMftRuns(r, start, mftSector, spc);
    if (r.mftRuns.isEmpty())
        return;
    setCellText(r, volume, colRead, QStringLiteral("修"));
    setSourceOf(volume, ntfsSourceOfScan(r, start, spc));
    listRoot(r, volume, start, spc);
    r.ui.setStatusText(kRebuilt);
}

// A volume without a known boot sector: its $MFT is searched for at the usual place.
void scanUnrecognisedVolume(Recovery &r, Node volume, uint64_t start)
{
    const uint64_t newStart = LocateMftRuns(r, start, start + kUsualMftOffset, 8);
    if (r.mftRuns.isEmpty())
        return;
    setCellText(r, volume, colRead, QStringLiteral("修"));
    setCellText(r, volume, colMftStart, QString::number(kUsualMftOffset));
    setCellText(r, volume, colPartitionStart, QString::number(newStart));
    setCellText(r, volume, colClusterSize, QStringLiteral("8"));
    setSourceOf(volume, ntfsSourceOfScan(r, newStart, 8));
    listRoot(r, volume, newStart, 8);
    setCellText(r, volume, colFileSystem, QStringLiteral("NTFS"));
    r.ui.setStatusText(kRebuilt);
}

void scanPartitionLine(Recovery &r, const ListLine &line, uint64_t start)
{
    r.driveIcon = r.ui.driveIcon();
    Node volume = appendVolumeRow(r, r.driveIcon, volumeRowName(r, line));
    setCellText(r, volume, colPartitionStart, QString::number(start));
    uint8_t boot[kSectorSize];
    ReadDisk512(r, start * kSectorSize, boot);
    if (decodeNtfsBootSector(ByteView(boot, kSectorSize)).ok())
        scanNtfsVolume(r, volume, start, boot);
    else if (!scanFatVolume(r, volume, start) && !isFat32BootSector(boot) && !isExfatBootSector(boot))
        scanUnrecognisedVolume(r, volume, start);
    sayWhenNothingFound(r, volume, start);
}

} // namespace

void scanListRow(Recovery &r, int row)
{
    if (r.idle == 0)
        return;
    resetScanState(r);
    if (row < 0 || row >= r.session.listLines.size()) {
        r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("请先选择需要恢复的盘"), true);
        r.idle = 1;
        return;
    }
    r.mftRuns.clear();
    const ListLine line = r.session.listLines[row];
    const int disk = diskOfListRow(r, row);
    const bool partitionLine = line.partitionIndex >= 0 && line.partitionIndex < r.session.partitions.size();
    const uint64_t start = partitionLine ? r.session.partitions[line.partitionIndex].startSector : 0;
    r.scanDriveText = line.text.mid(7, 2);
    r.scanLineTail = line.text.right(10);
    r.scanDisk = disk;
    if (openDevice(r, disk) && selectShadowCopy(r, line)) {
        r.ui.begin(ProgressJob::Scan);
        if (line.text.startsWith(QLatin1String("disk")))
            scanPartitionLine(r, line, start);
        else if (line.text.startsWith(QStringLiteral("物理盘"))) {
            assembleRecoveredPartitions(r, disk);
            sayWhenNoLostVolume(r);
        }
    }
    r.ui.showTreePage();
    r.ui.end();
    r.idle = 1;
}
