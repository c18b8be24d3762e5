#include "CliCommon.h"

#include "session/DiskList.h"
#include "output/CheckState.h"
#include "output/CopyItems.h"
#include "output/OutputName.h"
#include "output/SelectedSize.h"
#include "output/TreePath.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "tree/NodeModel.h"

namespace {

// Scans the row and ticks the picked paths; a message on stderr and false when one is missing.
bool scanAndPick(CliSession &s, const CliArgs &args, int row)
{
    Recovery &r = s.recovery;
    QObject::connect(r.model, &NodeModel::itemChanged,
                     [&r](Node item) { propagateCheckState(r, item); });
    if (!scanRowForTree(s, args, row))
        return false;
    for (const QString &pick : args.picks) {
        Node item = findTreePath(r, pick);
        if (!item) {
            failWith(s.err, QStringLiteral("no tree path %1").arg(pick));
            return false;
        }
        item->setCheckState(Qt::Checked);
    }
    return true;
}

// Common argument checks of size and copy; 0 when they are fine, else the exit status.
int checkPickArgs(const CliArgs &args, QTextStream &err, bool copy)
{
    for (const QString &flag : args.flags)
        if (flag != QLatin1String("--deleted") && flag != QLatin1String("--carve") &&
            !(copy && (flag == QLatin1String("--json") || flag == QLatin1String("--streams"))))
            return usageError(err, QStringLiteral("%1 does not take %2").arg(args.command, flag));
    if (args.picks.isEmpty())
        return usageError(err, QStringLiteral("%1 needs --pick PATH...").arg(args.command));
    if (copy && args.to.isEmpty())
        return usageError(err, QStringLiteral("copy needs --to DIR"));
    if (!copy && !args.to.isEmpty())
        return usageError(err, QStringLiteral("size takes no --to"));
    return 0;
}

// The copy result as one JSON object: the summary's counts, the lists behind them, and the
// status texts shown during the copy under "status".
void printCopyJson(QTextStream &out, const CopyResult &copy, const QStringList &statusTexts)
{
    QJsonArray status;
    for (const QString &text : statusTexts)
        if (!text.isEmpty())
            status.append(text);
    QJsonArray failures;
    for (const CopyFailure &f : copy.failures)
        failures.append(QJsonObject{{QStringLiteral("path"), f.path},
                                    {QStringLiteral("reason"), f.reason},
                                    {QStringLiteral("diskOffset"), f.diskOffset >= 0 ? QJsonValue(double(f.diskOffset))
                                                                                    : QJsonValue()}});
    QJsonArray renamed;
    for (const RenamedFile &f : copy.renamedFiles)
        renamed.append(QJsonObject{{QStringLiteral("original"), f.originalPath}, {QStringLiteral("written"), f.writtenPath}});
    QJsonArray unreadable;
    for (const CopyUnreadable &u : copy.unreadable)
        unreadable.append(QJsonObject{{QStringLiteral("path"), u.path},
                                      {QStringLiteral("offset"), double(u.offset)},
                                      {QStringLiteral("length"), double(u.length)}});
    QJsonArray indexBlocks;
    for (uint64_t offset : copy.unreadableIndexBlocks)
        indexBlocks.append(double(offset));
    const QJsonObject o{{QStringLiteral("written"), copy.written},
                        {QStringLiteral("bytes"), double(copy.bytes)},
                        {QStringLiteral("failed"), copy.failed},
                        {QStringLiteral("skipped"), copy.skipped},
                        {QStringLiteral("renamed"), copy.renamed},
                        {QStringLiteral("unreadableBytes"), double(copy.unreadableBytes)},
                        {QStringLiteral("streams"), copy.streams},
                        {QStringLiteral("streamsWritten"), copy.streamsWritten},
                        {QStringLiteral("cancelled"), copy.cancelled},
                        {QStringLiteral("complete"), copy.complete()},
                        {QStringLiteral("failures"), failures},
                        {QStringLiteral("skippedFiles"), QJsonArray::fromStringList(copy.skippedPaths)},
                        {QStringLiteral("renamedFiles"), renamed},
                        {QStringLiteral("unreadableRanges"), unreadable},
                        {QStringLiteral("unreadableIndexBlocks"), indexBlocks},
                        {QStringLiteral("status"), status}};
    out << QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Each failure on stderr with its reason and disk byte offset.
void printFailures(QTextStream &err, const CopyResult &copy)
{
    // Paths and reasons hold names from the disk: escaped, one line each.
    for (const CopyFailure &f : copy.failures) {
        err << "velmo-cli: failed: " << printableText(f.path) << ": " << printableText(f.reason);
        if (f.diskOffset >= 0)
            err << " (disk byte " << f.diskOffset << ")";
        err << '\n';
    }
    for (const CopyUnreadable &u : copy.unreadable)
        err << "velmo-cli: unreadable: " << printableText(u.path) << ": " << u.length << " bytes at disk byte "
            << u.offset << ", written as zeros\n";
    for (uint64_t offset : copy.unreadableIndexBlocks)
        err << "velmo-cli: unreadable index block at disk byte " << offset
            << ": its folder was completed from the $MFT records naming it as parent\n";
    err.flush();
}

// The summary line: every key always, in this order.
QString summaryLine(const CopyResult &copy)
{
    return QStringLiteral("written %1 files, %2 bytes, %3 failed, %4 skipped (already there), %5 renamed, "
                          "%6 bytes unreadable")
        .arg(copy.written)
        .arg(copy.bytes)
        .arg(copy.failed)
        .arg(copy.skipped)
        .arg(copy.renamed)
        .arg(copy.unreadableBytes);
}

// Exit 0 only when nothing failed and every byte was read.
int copyExitStatus(const CopyResult &copy)
{
    return copy.complete() ? kExitDone : kExitFailed;
}

} // namespace

int cmdSize(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (const int bad = checkPickArgs(args, err, false))
        return bad;
    CliSession s(args, out, err);
    refreshDiskList(s.recovery);
    int row = -1;
    if (!parseRow(s, args, row))
        return kExitUsage;
    if (!scanAndPick(s, args, row))
        return kExitFailed;
    const SizeResult size = SelectedFileSize(s.recovery);
    if (!size.ran)
        return failWith(err, QStringLiteral("the size was not computed"));
    out << size.text << '\n';
    return kExitDone;
}

int cmdCopy(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (const int bad = checkPickArgs(args, err, true))
        return bad;
    const QFileInfo to(args.to);
    if (!to.isDir())
        return failWith(err, QStringLiteral("--to %1 is not a folder").arg(args.to));
    CliSession s(args, out, err);
    refreshDiskList(s.recovery);
    int row = -1;
    if (!parseRow(s, args, row))
        return kExitUsage;
    if (!scanAndPick(s, args, row))
        return kExitFailed;
    Recovery &r = s.recovery;
    s.ui.folderAnswer = to.absoluteFilePath();
    r.copyStreams = args.flags.contains(QStringLiteral("--streams"));
    const CopyResult copy = ergodicAllItemCopy(r);
    if (copy.outcome == CopyResult::Outcome::SourceDisk)
        return failWith(err, QStringLiteral("%1 lies on the disk being recovered; choose a folder on another disk")
                                 .arg(args.to));
    if (!copy.ran())
        return failWith(err, QStringLiteral("nothing was copied"));
    printFailures(err, copy);
    if (args.flags.contains(QStringLiteral("--json"))) {
        printCopyJson(out, copy, s.ui.statusTexts);
        return copyExitStatus(copy);
    }
    // The status texts of the copy, as the status bar showed them (file names among them).
    for (const QString &text : s.ui.statusTexts)
        if (!text.isEmpty())
            out << printableText(text) << '\n';
    if (copy.streams > 0)
        out << (r.copyStreams ? QStringLiteral("named streams: %1, %2 written beside their files as NAME:STREAM")
                                    .arg(copy.streams)
                                    .arg(copy.streamsWritten)
                              : QStringLiteral("named streams: %1, not written (copy --streams writes them)")
                                    .arg(copy.streams))
            << '\n';
    out << summaryLine(copy) << '\n';
    return copyExitStatus(copy);
}
