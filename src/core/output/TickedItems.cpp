#include "output/TickedItems.h"

#include "ntfs/MftRecord.h"
#include "source/NtfsSource.h"
#include "tree/TreeModel.h"
#include "output/CheckState.h"
#include "state/Recovery.h"

#include "tree/NodeModel.h"

namespace {

const QString kFormattedMark = QStringLiteral("格");

} // namespace

QString rowText(const Recovery &r, Node item, int column)
{
    if (!item)
        return {};
    Node parent = item->parent() ? item->parent() : r.model->invisibleRootItem();
    Node cell = parent->child(item->row(), column);
    return cell ? cell->text() : QString();
}

Node topLevelItemOf(Node item)
{
    while (item && item->parent())
        item = item->parent();
    return item;
}

bool isFolderItem(Node item)
{
    return isTristateItem(item);
}

bool isFileRow(Node item) { return item->isCheckable() && !isFolderItem(item); }

bool isSpecialRootName(const QString &name)
{
    return name == QStringLiteral("丢失路径的目录") || name == QStringLiteral("删除过的文件");
}

VolumeOfItem volumeOf(Node item)
{
    VolumeOfItem v;
    if (const NtfsVolumeRef *ntfs = ntfsVolumeOf(item)) {
        v.ntfs = true;
        v.partitionStart = ntfs->partitionStart;
        v.sectorsPerCluster = ntfs->sectorsPerCluster;
    }
    return v;
}

void visitTickedChildren(Recovery &r, Node item, const TickedVisitor &visitor, TickedWalk &walk)
{
    if (!visitor.goOn())
        return;
    const VolumeOfItem volume = volumeOf(item);
    if (!volume.ntfs)
        return;
    for (int row = 0; row < item->rowCount(); ++row) {
        if (!visitor.goOn())
            return;
        r.ui.processEvents();
        Node child = item->child(row, colName);
        if (!child)
            continue;
        const uint32_t record = uint32_t(rowText(r, child, colRecord).toInt());
        const int state = checkStateOf(child);
        // Under a filter a ticked folder holds only the rows shown: walked row by row too.
        const bool descend = state == 1 || (state == 2 && (walk.descendTickedFolders || r.model->isFiltered()));
        if (isFolderItem(child) && descend) {
            if (visitor.enter)
                visitor.enter(child);
            visitTickedChildren(r, child, visitor, walk);
            if (visitor.leave)
                visitor.leave(child);
        } else if (state == 2) {
            visitor.record(record, volume);
        }
    }
}

void visitTickedTopLevelRow(Recovery &r, int row, const TickedVisitor &visitor, TickedWalk &walk)
{
    Node item = r.model->item(row, colName);
    selectSourceOf(r, item);
    if (!isFolderItem(item))
        return;
    const QString name = rowText(r, item, colName).remove(QLatin1Char(':'));
    const int state = checkStateOf(item);
    const bool special = isSpecialRootName(name);
    if (state == 1 || (state == 2 && (special || r.model->isFiltered()))) {
        if (special)
            walk.descendTickedFolders = true;
        if (visitor.enter)
            visitor.enter(item);
        visitTickedChildren(r, item, visitor, walk);
        if (visitor.leave)
            visitor.leave(item);
        return;
    }
    const VolumeOfItem volume = volumeOf(item);
    if (state != 2 || !volume.ntfs)
        return;
    if (rowText(r, item, colRead) != kFormattedMark) {
        visitor.record(kRootRecord, volume);
        return;
    }
    for (int child = 0; child < item->rowCount() && visitor.goOn(); ++child)
        visitor.record(uint32_t(rowText(r, item->child(child, colName), colRecord).toInt()), volume);
}
