#include "source/NtfsSource.h"

#include "output/CopyItems.h"
#include "output/SelectedSize.h"
#include "output/TickedItems.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"
#include "tree/ListingWalk.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"

#include <QFile>
#include <QFileInfo>

void NtfsSource::select(Recovery &r) const
{
    r.mftRuns = volume_.runs;
    r.mftRecordBytes = volume_.recordBytes;
}

void NtfsSource::listFolder(Recovery &r, Node folder) const
{
    if (itemReadMarker(r, folder) == QLatin1String("Y"))
        return;
    select(r);
    setCellText(r, folder, colRead, QStringLiteral("Y"));
    listRecordRows(r, folder, volume_.partitionStart, itemRecord(r, folder), volume_.sectorsPerCluster, 1);
}

void NtfsSource::sizeTicked(Recovery &r, Node top, TickedWalk &walk) const
{
    TickedVisitor visitor;
    visitor.goOn = [&r] { return r.size.sizeCalcEnabled != 0; };
    visitor.record = [&r](uint32_t record, const VolumeOfItem &v) {
        sizeRecord(r, record, v.partitionStart, v.sectorsPerCluster, 1);
    };
    visitTickedTopLevelRow(r, top->row(), visitor, walk);
}

void NtfsSource::copyTicked(Recovery &r, Node top, const QString &destination, TickedWalk &walk) const
{
    ergodicItemCopy(r, top, destination, walk);
}

bool NtfsSource::writeContent(Recovery &r, Node item, const QString &target) const
{
    select(r);
    QFile::remove(target); // an earlier file's bytes must never stand for this one
    r.previewTarget = target;
    previewRecord(r, volume_.partitionStart, itemRecord(r, item), volume_.sectorsPerCluster);
    r.previewTarget.clear();
    return QFileInfo::exists(target);
}

SourceRef ntfsSourceOfScan(const Recovery &r, uint64_t partitionStart, int sectorsPerCluster)
{
    return std::make_shared<NtfsSource>(NtfsVolumeRef{partitionStart, sectorsPerCluster, r.mftRuns, r.mftRecordBytes});
}

const NtfsVolumeRef *ntfsVolumeOf(Node item)
{
    const SourceRef source = sourceOf(item);
    const auto *ntfs = dynamic_cast<const NtfsSource *>(source.get());
    return ntfs ? &ntfs->volume() : nullptr;
}
