#include "carve/CarveScan.h"

#include "carve/CarveRows.h"
#include "carve/Carver.h"
#include "carve/FreeSpace.h"
#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "tree/TreeModel.h"
#include "state/Recovery.h"
#include "vss/ShadowSelect.h"

#include "tree/NodeModel.h"
#include <atomic>
#include <new>

namespace {

std::atomic<bool> stopRequested{false};
const QString kOutOfMemoryText = QStringLiteral("内存不足，按文件类型恢复未能完成");
constexpr int kProgressSteps = 1000;

QString timeLeftText(int64_t seconds)
{
    if (seconds < 0)
        return QStringLiteral("正在估算剩余时间");
    return QStringLiteral("剩余约 %1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The area of a list line: free clusters of a readable volume, the whole partition or disk. A
// partition's files end with it: `end` becomes its end (as far as the disk holds it).
std::vector<ByteRange> areaOf(Recovery &r, const ListLine &line, const CarveInput::ReadFn &read, uint64_t &end)
{
    const uint64_t diskEnd = end;
    if (line.partitionIndex < 0 || line.partitionIndex >= r.session.partitions.size())
        return {{0, diskEnd}};
    const PartitionEntry &p = r.session.partitions[line.partitionIndex];
    const uint64_t sectorsOnDisk = diskEnd / kCarveSector;
    if (p.startSector >= sectorsOnDisk)
        return {};
    const uint64_t sectors = std::min<uint64_t>(p.sectorCount, sectorsOnDisk - p.startSector);
    const uint64_t start = p.startSector * kCarveSector;
    end = start + sectors * kCarveSector;
    if (sectors == 0)
        return {};
    VolumeFreeSpace free = volumeFreeSpace(read, p.startSector, sectors);
    if (!free.known)
        return {{start, end - start}};
    r.ui.setStatusText(QStringLiteral("只扫描分区的未分配空间：%1").arg(BytesToText(free.freeBytes)));
    std::vector<ByteRange> area;
    for (const ByteRange &range : free.ranges)
        if (range.offset < end)
            area.push_back({range.offset, std::min(range.end(), end) - range.offset});
    return area;
}

QString summaryText(const CarveResult &result)
{
    size_t partial = 0;
    for (const CarvedFile &f : result.files)
        partial += !f.complete;
    QString text = QStringLiteral("按文件类型找到 %1 个文件（其中 %2 个不完整）").arg(result.files.size()).arg(partial);
    if (result.unreadableBytes)
        text += QStringLiteral("，%1 无法读取").arg(BytesToText(result.unreadableBytes));
    if (result.candidatesCut)
        text += QStringLiteral("，%1 个候选文件因工作量达到上限未能完整检查").arg(result.candidatesCut);
    if (result.cancelled)
        text += QStringLiteral("，扫描已终止，未扫描完");
    return text;
}

} // namespace

void stopCarve()
{
    stopRequested = true;
}

void carveListRow(Recovery &r, int row)
{
    if (r.idle == 0)
        return;
    if (row < 0 || row >= r.session.listLines.size()) {
        r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("请先选择需要恢复的盘"), true);
        return;
    }
    r.idle = 0;
    stopRequested = false;
    r.size.selectedBytes = 0;
    r.volumeRunSets.clear();
    r.mftRuns.clear();
    resetTree(r);
    const ListLine line = r.session.listLines[row];
    const int disk = diskOfListRow(r, row);
    r.scanDriveText = line.text.mid(7, 2);
    r.scanLineTail = line.text.right(10);
    r.scanDisk = disk;
    if (openDevice(r, disk) && selectShadowCopy(r, line)) {
        r.ui.begin(ProgressJob::Scan);
        r.ui.range(0, kProgressSteps);
        r.ui.setStoppable(true); // a stop keeps what was found until then
        CarveRequest req;
        req.read = diskRead(r);
        req.diskEnd = readableDeviceEnd(r);
        req.progress = [&r](const CarveProgress &p) {
            const int step = p.bytesTotal ? int(double(p.bytesDone) / double(p.bytesTotal) * kProgressSteps) : 0;
            r.ui.advance(step);
            r.ui.text(QStringLiteral("按文件类型恢复：已扫描 %1 / %2，找到 %3 个文件，%4")
                                 .arg(BytesToText(p.bytesDone), BytesToText(p.bytesTotal))
                                 .arg(p.filesFound)
                                 .arg(timeLeftText(p.secondsLeft)));
            r.ui.processEvents();
            return !stopRequested.load() && !r.ui.cancelled();
        };
        // Memory runs out only on a disk far beyond what carving keeps per file: say so, keep the program.
        try {
            req.area = areaOf(r, line, req.read, req.diskEnd);
            const CarveResult result = carveArea(req);
            appendCarvedRows(r, result);
            r.ui.setStatusText(summaryText(result));
        } catch (const std::bad_alloc &) {
            resetTree(r);
            r.ui.setStatusText(kOutOfMemoryText);
            r.ui.information(QStringLiteral("温馨提示"), kOutOfMemoryText, true);
        }
    }
    r.ui.setStoppable(false);
    r.ui.showTreePage();
    r.ui.end();
    r.idle = 1;
}
