/*
 * Reads the tree for walks over ticked rows. rowText reaches a row's other columns through its
 * parent. walkTickedRows decides, child by child, whether to descend into a folder, take a row
 * whole or pass it over. visitTickedTopLevelRow adapts that walk to NTFS records: it hands over a
 * whole volume as its root record, a "格" volume's children one by one, or walks special roots and
 * partly ticked rows through the model. TickedWalk carries between top-level rows whether a
 * special root has been met.
 */
#include "output/TickedItems.h"

#include "ntfs/MftRecord.h"
#include "source/NtfsSource.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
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
    // Top-level items have no parent, so the model's invisible root is used to reach the cell in
    // `column` of the same row.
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

// The item is dereferenced, so callers must pass a non-null node.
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

void walkTickedRows(Recovery &r, Node item, const TickedRowSteps &steps, int depth)
{
    if (depth > steps.maxDepth || !steps.goOn())
        return;
    for (int row = 0; row < item->rowCount(); ++row) {
        if (!steps.goOn())
            return;
        r.ui.processEvents();
        Node child = item->child(row, colName);
        if (!child)
            continue;
        const int state = checkStateOf(child);
        // A partly ticked folder (state 1) is always walked; a ticked folder (state 2) is walked
        // under a filter, when there is no takesWhole, or when takesWhole refuses it, and is
        // otherwise taken whole.
        const bool walked = isFolderItem(child) &&
                            (state == 1 || (state == 2 && (r.model->isFiltered() || !steps.takesWhole ||
                                                           !steps.takesWhole(child))));
        if (walked) {
            // A folder refused by enter is skipped with all its content, and leave is not called
            // for it.
            if (steps.enter && !steps.enter(child))
                continue;
            walkTickedRows(r, child, steps, depth + 1);
            if (steps.leave)
                steps.leave(child);
        } else if (state == 2) {
            steps.take(child);
        }
    }
}

namespace {

// The rows below an NTFS row: ticked folders are taken whole (their records walked on the disk)
// until a special root has been met.
void visitTickedChildren(Recovery &r, Node item, const TickedVisitor &visitor, TickedWalk &walk)
{
    const VolumeOfItem volume = volumeOf(item);
    if (!volume.ntfs)
        return;
    TickedRowSteps steps;
    steps.goOn = visitor.goOn;
    // takesWhole says yes until a special root sets descendTickedFolders, so before that a ticked
    // folder is handed over as one record whose content is read on the disk.
    steps.take = [&](Node child) { visitor.record(itemRecord(r, child), volume); };
    steps.takesWhole = [&walk](Node) { return !walk.descendTickedFolders; };
    steps.enter = [&visitor](Node folder) {
        if (visitor.enter)
            visitor.enter(folder);
        return true;
    };
    steps.leave = visitor.leave;
    walkTickedRows(r, item, steps);
}

} // namespace

void visitTickedTopLevelRow(Recovery &r, int row, const TickedVisitor &visitor, TickedWalk &walk)
{
    Node item = r.model->item(row, colName);
    selectSourceOf(r, item);
    if (!isFolderItem(item))
        return;
    const QString name = rowText(r, item, colName).remove(QLatin1Char(':'));
    const int state = checkStateOf(item);
    const bool special = isSpecialRootName(name);
    // Meeting a fully ticked special root sets descendTickedFolders, which stays set for the later
    // top-level rows of the same walk.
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
    // A ticked volume without the "格" mark goes whole as root record 5; with it, each child row's
    // record goes separately until goOn says stop.
    if (rowText(r, item, colRead) != kFormattedMark) {
        visitor.record(kRootRecord, volume);
        return;
    }
    for (int child = 0; child < item->rowCount() && visitor.goOn(); ++child)
        visitor.record(itemRecord(r, item->child(child, colName)), volume);
}
