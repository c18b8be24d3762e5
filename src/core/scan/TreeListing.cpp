#include "scan/TreeListing.h"

#include "ntfs/DirectoryWalker.h"
#include "ntfs/FolderExpand.h"
#include "ntfs/TreeModel.h"
#include "ntfs/TreeRows.h"
#include "state/Recovery.h"

#include <QSet>
#include <QStandardItemModel>

namespace {

void collect(const Recovery &r, const QStandardItem *item, QStringList &path, QList<TreeLine> &out)
{
    path << item->text();
    out << TreeLine{path, cellText(r, item, colSize), cellText(r, item, colRecord), cellText(r, item, colRead)};
    for (int i = 0; i < item->rowCount(); ++i)
        if (const QStandardItem *child = item->child(i, colName))
            collect(r, child, path, out);
    path.removeLast();
}

void expandBelow(Recovery &r, QStandardItem *item, QList<uint32_t> &ancestors, int depth)
{
    if (depth > kMaxWalkDepth)
        return;
    for (int i = 0; i < item->rowCount(); ++i) {
        QStandardItem *child = item->child(i, colName);
        if (!child)
            continue;
        const QString mark = cellText(r, child, colRead);
        const uint32_t record = itemRecord(r, child);
        const bool isFolder = !mark.isEmpty();
        if (!isFolder || ancestors.contains(record))
            continue;
        if (mark == QLatin1String("N"))
            expandFolder(r, child->index());
        ancestors << record;
        expandBelow(r, child, ancestors, depth + 1);
        ancestors.removeLast();
    }
}

} // namespace

QList<TreeLine> treeLines(const Recovery &r)
{
    QList<TreeLine> out;
    QStringList path;
    for (int i = 0; i < r.model->rowCount(); ++i)
        if (const QStandardItem *top = r.model->item(i, colName))
            collect(r, top, path, out);
    return out;
}

void expandAllFolders(Recovery &r)
{
    for (int i = 0; i < r.model->rowCount(); ++i) {
        QStandardItem *top = r.model->item(i, colName);
        if (!top)
            continue;
        QList<uint32_t> ancestors;
        ancestors << 5u;
        expandBelow(r, top, ancestors, 0);
    }
}
