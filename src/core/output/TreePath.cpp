#include "output/TreePath.h"

#include "tree/FolderExpand.h"
#include "tree/TreeModel.h"
#include "output/TickedItems.h"
#include "state/Recovery.h"

#include "tree/NodeModel.h"

namespace {

constexpr int kMaxPathDepth = 256;

Node findBelow(Recovery &r, Node parent, const QString &path, int depth)
{
    if (depth > kMaxPathDepth)
        return nullptr;
    if (depth > 0 && rowText(r, parent, colRead) == QLatin1String("N"))
        expandFolder(r, parent->index());
    for (int row = 0; row < parent->rowCount(); ++row) {
        Node child = parent->child(row, colName);
        if (!child)
            continue;
        const QString name = child->text();
        if (path == name)
            return child;
        if (path.startsWith(name + QLatin1Char('/')))
            if (Node found = findBelow(r, child, path.mid(name.size() + 1), depth + 1))
                return found;
    }
    return nullptr;
}

} // namespace

Node findTreePath(Recovery &r, const QString &path)
{
    return findBelow(r, r.model->invisibleRootItem(), path, 0);
}
