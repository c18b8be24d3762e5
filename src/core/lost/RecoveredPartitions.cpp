#include "lost/RecoveredPartitions.h"

#include "source/NtfsSource.h"

#include "ntfs/MftRecord.h"
#include "tree/TreeModel.h"
#include "tree/ListingWalk.h"
#include "tree/TreeRows.h"
#include "lost/LostPartitionSearch.h"
#include "lost/LostSearchProgress.h"
#include "state/Recovery.h"

#include "tree/NodeModel.h"
#include <algorithm>
#include <cstdio>

namespace {
// Entries in order of their partition start; entries with the same start keep their order.
void sortByPartitionStart(QList<VolumeRunSet> &sets)
{
    std::stable_sort(sets.begin(), sets.end(), [](const VolumeRunSet &a, const VolumeRunSet &b) {
        return a.partitionStart < b.partitionStart;
    });
}

// Appends the top-level row of a found volume as "恢复的分区<number>" (marked "寻": found by searching).
Node appendRecoveredRow(Recovery &r, const VolumeRunSet &set, int number)
{
    r.driveIcon = r.ui.driveIcon();
    Node item = appendVolumeRow(r, r.driveIcon, QStringLiteral("恢复的分区") + QString::number(number));
    setCellText(r, item, colPartitionStart, QString::number(set.partitionStart));
    setCellText(r, item, colMftStart, QString::number(set.runs.first().startSector - set.partitionStart));
    setCellText(r, item, colClusterSize, QString::number(set.sectorsPerCluster));
    setCellText(r, item, colRead, QStringLiteral("寻"));
    setCellText(r, item, colFileSystem, QStringLiteral("NTFS"));
    setSourceOf(item, std::make_shared<NtfsSource>(
                          NtfsVolumeRef{set.partitionStart, int(set.sectorsPerCluster), set.runs, r.mftRecordBytes}));
    return item;
}

// Lists the root directory (record 5) of the volume under its row; true when it yielded rows.
bool listVolumeRoot(Recovery &r, Node item, const VolumeRunSet &set)
{
    listRecordRows(r, item, set.partitionStart, kRootRecord, int(set.sectorsPerCluster), 0);
    return item->rowCount() > 0;
}
// Both passes of the search, which the user may stop; what was found until then is kept. Returns
// the share of the search done, in thousandths (1000: complete).
int searchLostVolumes(Recovery &r, int disk)
{
    lost_search::SearchMeter meter(r);
    r.ui.setStoppable(true);
    searchFreeSpace(r, disk);
    if (!meter.pause())
        searchWholeDisk(r, disk);
    r.ui.setStoppable(false);
    const int done = meter.stopped() ? meter.permille() : 1000;
    r.ui.overall(done, 0);
    // VELMO_COUNT_READS: what the search cost, on stderr (benchmarks).
    if (qEnvironmentVariableIsSet("VELMO_COUNT_READS"))
        std::fprintf(stderr, "lost-partition search: %s\n", qPrintable(meter.readsText()));
    return done;
}

QString stoppedText(int permille, int found)
{
    return QStringLiteral("丢失分区搜索已终止：已搜索约%1%，终止前找到%2个分区")
        .arg(QString::number(permille / 10.0, 'f', 1))
        .arg(found);
}
} // namespace

void assembleRecoveredPartitions(Recovery &r, int disk)
{
    r.knownPartitions.clear();
    r.volumeRunSets.clear();
    r.ui.setStatusText(QStringLiteral("正在寻找丢失的分区"));
    const int done = searchLostVolumes(r, disk);
    const bool stopped = done < 1000;
    if (stopped) {
        const QString text = stoppedText(done, r.volumeRunSets.size());
        r.ui.text(text);
        r.ui.setStatusText(text);
    }
    sortByPartitionStart(r.volumeRunSets);
    // Each turn either keeps entry i and moves on, or removes it: the loop ends.
    int i = 0;
    while (i < r.volumeRunSets.size()) {
        r.ui.processEvents();
        const VolumeRunSet set = r.volumeRunSets[i];
        if (set.runs.isEmpty()) {
            r.volumeRunSets.removeAt(i);
            continue;
        }
        r.mftRuns = set.runs;
        Node item = appendRecoveredRow(r, set, i + 1);
        const QString building = QStringLiteral("正在构建") + QString::number(i + 1) + QStringLiteral("的目录树");
        r.ui.setStatusText(building);
        r.ui.text(building); // the search's step text no longer applies
        if (listVolumeRoot(r, item, set)) {
            ++i;
        } else {
            r.model->removeRow(item->row());
            r.volumeRunSets.removeAt(i);
        }
        r.ui.setStatusText(QStringLiteral("正在构建分区") + QString::number(i) + QStringLiteral("的目录树"));
    }
    const QString built = QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。");
    // A stopped search says so; "built" only when there is a tree to tick.
    const QString stoppedEnd = stoppedText(done, r.volumeRunSets.size()) + QStringLiteral("（未搜索完整个硬盘）。");
    r.ui.setStatusText(stopped ? stoppedEnd + (r.volumeRunSets.isEmpty() ? QString() : built) : built);
    if (stopped)
        r.ui.text(stoppedEnd); // the window ends on the stop, not on the last tree built
}
