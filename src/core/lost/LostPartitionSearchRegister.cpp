// Registration of a volume found by the lost-partition search.
#include "lost/LostPartitionSearchCandidates.h"

#include "ntfs/DataRuns.h"
#include "state/Recovery.h"
#include "scan/MftRuns.h"

void registerVolume(Recovery &r, uint64_t partitionStart, uint64_t mftSector, uint32_t sectorsPerCluster)
{
    r.mftRuns.clear();
    DecodeDataRuns(r, partitionStart, mftSector, int32_t(sectorsPerCluster));
    r.ui.setStatusText(QStringLiteral("已找到的分区数:") + QString::number(r.volumeRunSets.size()) +
                       QStringLiteral(",正在寻找下个分区请稍等..."));
}
