#include "scan/TreeListing.h"

#include "ntfs/DirectoryWalker.h"
#include "tree/FolderExpand.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "state/Recovery.h"
#include "tree/FatRows.h"

#include <QSet>
#include "tree/NodeModel.h"

namespace {

QString textOf(Node cell) { return cell ? cell->text() : QString(); }

// Row `row` of `parent` (a top-level row when `parent` is null) and everything below it.
void visitRows(const Recovery &r, Node parent, int row, TreeLine &line,
               const std::function<void(const TreeLine &)> &visit)
{
    const auto cell = [&](int column) { return parent ? parent->child(row, column) : r.model->item(row, column); };
    Node item = cell(colName);
    if (!item)
        return;
    line.path << item->text();
    line.size = textOf(cell(colSize));
    line.record = textOf(cell(colRecord));
    line.mark = textOf(cell(colRead));
    line.verdict = textOf(cell(colVerdict));
    line.item = item;
    visit(line);
    for (int i = 0; i < item->rowCount(); ++i)
        visitRows(r, item, i, line, visit);
    line.path.removeLast();
}

void expandBelow(Recovery &r, Node item, QList<uint32_t> &ancestors, int depth)
{
    if (depth > kMaxWalkDepth)
        return;
    for (int i = 0; i < item->rowCount(); ++i) {
        Node child = item->child(i, colName);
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

void forEachTreeLine(const Recovery &r, const std::function<void(const TreeLine &line)> &visit)
{
    TreeLine line;
    for (int i = 0; i < r.model->rowCount(); ++i)
        visitRows(r, nullptr, i, line, visit);
}

QList<TreeLine> treeLines(const Recovery &r)
{
    QList<TreeLine> out;
    forEachTreeLine(r, [&out](const TreeLine &line) { out << line; });
    return out;
}

void expandAllFolders(Recovery &r)
{
    for (int i = 0; i < r.model->rowCount(); ++i) {
        Node top = r.model->item(i, colName);
        if (!top)
            continue;
        QList<uint32_t> ancestors;
        if (!isFatItem(top)) // FAT folders are numbered by first cluster: 5 is an ordinary one
            ancestors << 5u;
        expandBelow(r, top, ancestors, 0);
    }
}
