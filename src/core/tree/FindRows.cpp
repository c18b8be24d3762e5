#include "tree/FindRows.h"

#include "state/Recovery.h"

#include <QRegularExpression>
#include "tree/NodeModel.h"

namespace {

QRegularExpression globExpression(const QString &pattern)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

} // namespace

QList<FoundRow> findRows(Recovery &r, const QString &pattern)
{
    QList<FoundRow> found;
    if (pattern.trimmed().isEmpty())
        return found;
    const QRegularExpression glob = globExpression(pattern);
    if (!glob.isValid())
        return found;
    expandAllFolders(r);
    forEachTreeLine(r, [&](const TreeLine &line) {
        if (line.path.size() > 1 && line.item && glob.match(line.path.last()).hasMatch())
            found << FoundRow{line, QPersistentModelIndex(line.item->index())};
    });
    return found;
}
