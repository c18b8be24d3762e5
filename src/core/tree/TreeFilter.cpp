/*
 * Applies a file filter to the tree model and counts the file rows left visible. applyTreeFilter
 * lists every folder first, then installs a predicate that tests each file row's FileFacts,
 * gathered by factsOf. shownFiles then walks the model to total files and bytes.
 */
#include "tree/TreeFilter.h"

#include "carve/CarveRows.h"
#include "output/TickedItems.h"
#include "scan/TreeListing.h"
#include "state/Recovery.h"
#include "tree/NodeModel.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"

namespace {

// Depth-first walk with an explicit stack: rows with children are descended into, childless file
// rows are counted, and a missing size counts as 0 bytes.
void tallyBelow(Node item, FilterTally &tally)
{
    QList<Node> stack{item};
    while (!stack.isEmpty()) {
        Node at = stack.takeLast();
        for (int i = 0; i < at->rowCount(); ++i) {
            Node child = at->child(i, colName);
            if (!child)
                continue;
            if (child->rowCount() > 0)
                stack << child;
            else if (isFileRow(child)) {
                ++tally.files;
                tally.bytes += child->sizeBytes().value_or(0);
            }
        }
    }
}

} // namespace

VerdictKind verdictKindOf(const QString &text)
{
    if (text == QStringLiteral("完好"))
        return VerdictKind::Ok;
    // Damaged texts carry a detail after the prefix, so only the prefix is compared.
    if (text.startsWith(QStringLiteral("损坏")))
        return VerdictKind::Damaged;
    if (text == QStringLiteral("部分"))
        return VerdictKind::Partial;
    if (text == QStringLiteral("可能已覆盖"))
        return VerdictKind::Overwritten;
    return VerdictKind::None;
}

FileFacts factsOf(const Recovery &r, Node item)
{
    FileFacts facts;
    facts.name = item->text();
    facts.size = item->sizeBytes().value_or(0);
    const qint64 modified = item->modified();
    if (modified != NodeRow::kUnknownTime) {
        facts.modified.seconds = modified;
        facts.modified.known = true;
    }
    const Node top = topLevelItemOf(item);
    // Deletion is judged by the top-level row: its name with colons removed must be a special root
    // name, or that row must be the carved root.
    facts.deleted = isSpecialRootName(rowText(r, top, colName).remove(QLatin1Char(':'))) || isCarvedRoot(top);
    facts.verdict = verdictKindOf(cellText(r, item, colVerdict));
    return facts;
}

FilterTally applyTreeFilter(Recovery &r, const FileFilter &filter)
{
    if (filter.isEmpty()) {
        r.model->setFilter(nullptr);
        return shownFiles(r);
    }
    // The old predicate is removed before listing folders, so expansion runs with no filter in
    // place.
    r.model->setFilter(nullptr);
    expandAllFolders(r);
    // The predicate holds `r` by reference and its own copy of `filter`; folder rows never pass it
    // themselves.
    r.model->setFilter([&r, filter](Node item) { return isFileRow(item) && filter.matches(factsOf(r, item)); });
    return shownFiles(r);
}

FilterTally shownFiles(const Recovery &r)
{
    FilterTally tally;
    tallyBelow(r.model->invisibleRootItem(), tally);
    return tally;
}
