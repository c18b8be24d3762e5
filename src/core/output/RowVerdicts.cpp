/*
 * Picks the file rows to judge and gives them verdicts. collectFiles walks the tree with an
 * explicit stack, and rowsToCheck and filesBelow build their lists from it. extractRowContent
 * writes a row's bytes to a working file and fills the hints from the read mark and the carved
 * record. checkRowsNow and showPreviewWithVerdict judge those bytes with verifyFile and write the
 * verdict cell. A filled verdict cell keeps a row out of later unjudged collections and is reused
 * by the preview.
 */
#include "output/RowVerdicts.h"

#include "carve/CarveRows.h"
#include "output/TickedItems.h"
#include "tree/FatRows.h"
#include "source/VolumeSource.h"
#include "state/Recovery.h"
#include "tree/NodeModel.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"

#include <QFile>

namespace {

// The file rows below `item` (only those without a verdict yet when `unjudged`), in tree order
// (no recursion: any depth).
void collectFiles(Node item, QList<Node> &rows, bool unjudged)
{
    // Children are pushed last to first so that takeLast pops the first child next, keeping tree
    // order; the starting item itself is never collected, even when it is a file row.
    QList<Node> stack{item};
    while (!stack.isEmpty()) {
        Node at = stack.takeLast();
        if (at != item && isFileRow(at) && (!unjudged || at->model()->cellText(at->id(), colVerdict).isEmpty()))
            rows << at;
        for (int i = at->rowCount() - 1; i >= 0; --i)
            if (Node child = at->child(i, colName))
                stack << child;
    }
}

bool checkedWithoutAsking(const Recovery &r, Node top)
{
    // Every colon is removed from the row's name before the comparison; rows found by content
    // count as well.
    return isSpecialRootName(rowText(r, top, colName).remove(QLatin1Char(':'))) || isCarvedRoot(top);
}

// What the read mark says about a file's clusters.
void hintsFromMark(Recovery &r, Node item, VerifyHints &hints)
{
    const QString mark = cellText(r, item, colRead);
    // An overwritten mark sets only overwritten, never partial; partial can still be added
    // afterwards from an incomplete carved record.
    if (mark == kFatOverwrittenMark || mark == kFatMaybeOverwrittenMark)
        hints.overwritten = true;
    else if (mark == kUnreadDataMark)
        hints.partial = true;
}

} // namespace

QList<Node> filesBelow(Node item)
{
    // A file row is returned directly because collectFiles always skips its starting item.
    if (isFileRow(item))
        return {item};
    QList<Node> rows;
    collectFiles(item, rows, false);
    return rows;
}

QList<Node> rowsToCheck(Recovery &r, bool all)
{
    QList<Node> rows;
    for (int row = 0; row < r.model->rowCount(); ++row) {
        Node top = r.model->item(row, colName);
        // With `all` false, a top-level row qualifies only as a special root or a carved root, and
        // only its rows without a verdict are collected.
        if (top && (all || checkedWithoutAsking(r, top))) {
            collectFiles(top, rows, true);
        }
    }
    return rows;
}

bool extractRowContent(Recovery &r, Node item, const QString &target, VerifyHints &hints)
{
    // Hints are reset first so nothing carries over from an earlier row; partial is ORed, so an
    // incomplete carve adds to an unread mark.
    hints = VerifyHints();
    hintsFromMark(r, item, hints);
    CarvedFile carved;
    if (carvedFileOf(item, carved))
        hints.partial = hints.partial || !carved.complete;
    const SourceRef source = sourceOf(item);
    return source && source->writeContent(r, item, target);
}

void showVerdict(Recovery &r, Node item, const Verdict &verdict)
{
    setCellText(r, item, colVerdict, verdictText(verdict));
}

void showPreviewWithVerdict(Recovery &r, Node item, const QString &target, const QString &ext)
{
    QString text = cellText(r, item, colVerdict);
    // An existing verdict is shown as it is; only an empty cell makes verifyFile judge the
    // previewed bytes.
    if (text.isEmpty()) {
        VerifyHints hints;
        hintsFromMark(r, item, hints);
        CarvedFile carved;
        if (carvedFileOf(item, carved))
            hints.partial = hints.partial || !carved.complete;
        const Verdict verdict = verifyFile(target, hints);
        showVerdict(r, item, verdict);
        text = verdictText(verdict);
    }
    if (!text.isEmpty())
        r.ui.setStatusText(QStringLiteral("检查结果：%1").arg(text));
    r.previewVerdict = text;
    r.ui.showPreview(target, ext);
}

int checkRowsNow(Recovery &r, const QList<Node> &rows, const QString &workFolder)
{
    // One working file is reused for every row and removed after the loop.
    const QString work = workFolder + QStringLiteral("/verdict-work");
    r.ui.range(0, rows.size());
    int done = 0;
    for (Node item : rows) {
        // Cancelling stops before the next row; rows already judged keep their verdicts and are
        // counted in the result.
        if (r.ui.cancelled())
            break;
        VerifyHints hints;
        // When nothing could be written but the hints say overwritten or partial, empty bytes are
        // judged so those hints still produce a verdict; otherwise the verdict stays default.
        const Verdict verdict = extractRowContent(r, item, work, hints) ? verifyFile(work, hints)
                                : hints.overwritten || hints.partial ? verifyBytes(QByteArray(), hints)
                                                                     : Verdict();
        showVerdict(r, item, verdict);
        r.ui.advance(++done);
    }
    QFile::remove(work);
    return done;
}
