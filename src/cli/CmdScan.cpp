#include "CliCommon.h"

#include "carve/CarveScan.h"
#include "session/DiskList.h"
#include "output/OutputName.h"
#include "scan/ScanDispatch.h"
#include "scan/SavedScan.h"
#include "output/RowVerdicts.h"
#include "tree/TreeFilter.h"

#include <QTemporaryDir>
#include "scan/TreeListing.h"
#include "tree/FindRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "tree/NodeModel.h"

namespace {

// One row: PATH<TAB>SIZE<TAB>RECORD<TAB>MARK<TAB>VERDICT.
void printLine(QTextStream &out, const TreeLine &l)
{
    // Names come from the disk: escaped, so that they cannot move the cursor or add a line.
    out << printableText(l.path.join(QLatin1Char('/'))) + QLatin1Char('\t') + printableText(l.size) +
               QLatin1Char('\t') + printableText(l.record) + QLatin1Char('\t') + printableText(l.mark) +
               QLatin1Char('\t') + printableText(l.verdict) + QLatin1Char('\n');
}

void printTab(QTextStream &out, const Recovery &r)
{
    forEachTreeLine(r, [&](const TreeLine &l) { printLine(out, l); });
}

void printJson(QTextStream &out, const QList<TreeLine> &lines)
{
    QJsonArray rows;
    for (const TreeLine &l : lines)
        rows.append(QJsonObject{{QStringLiteral("path"), l.path.join(QLatin1Char('/'))},
                                {QStringLiteral("size"), l.size},
                                {QStringLiteral("record"), l.record},
                                {QStringLiteral("mark"), l.mark},
                                {QStringLiteral("verdict"), l.verdict}});
    out << QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

// Verdicts on the deleted and found-by-content files (with --verify on every file).
void checkRows(CliSession &s, bool all)
{
    const QList<Node> rows = rowsToCheck(s.recovery, all);
    if (rows.isEmpty())
        return;
    QTemporaryDir work;
    s.ui.begin(ProgressJob::Scan);
    s.ui.text(QStringLiteral("正在检查文件完整性"));
    checkRowsNow(s.recovery, rows, work.path());
    s.ui.end(QString());
}

// What a command sees of the scanned tree: scan lists every folder with --all and checks the
// deleted and found files (every file with --verify, none with --no-check); a filter narrows the tree to what it lets
// through (checking first when it asks for verdicts).
void prepareTree(CliSession &s, const CliArgs &args)
{
    const bool scan = args.command == QLatin1String("scan");
    if (scan && args.flags.contains(QStringLiteral("--all")))
        expandAllFolders(s.recovery);
    if ((scan && !args.flags.contains(QStringLiteral("--no-check"))) || args.filter.verdicts != 0)
        checkRows(s, args.flags.contains(QStringLiteral("--verify")));
    if (!args.filter.isEmpty()) {
        const FilterTally shown = applyTreeFilter(s.recovery, args.filter);
        s.err << "velmo-cli: " << shown.files << " files, " << shown.bytes << " bytes match the filter\n";
    }
}

} // namespace

bool scanRowForTree(CliSession &s, const CliArgs &args, int row)
{
    if (!args.load.isEmpty()) {
        QString error;
        if (row != 0) {
            usageError(s.err, QStringLiteral("a loaded scan is row 0"));
            return false;
        }
        if (!loadScan(s.recovery, args.load, error)) {
            failWith(s.err, error);
            return false;
        }
        prepareTree(s, args);
        return true;
    }
    if (args.flags.contains(QStringLiteral("--deleted")))
        s.recovery.recoverDeleted = true;
    if (args.flags.contains(QStringLiteral("--carve")))
        carveListRow(s.recovery, row);
    else
        scanListRow(s.recovery, row);
    if (s.recovery.session.hDevice == kInvalidHandle && s.recovery.model->rowCount() == 0) {
        failWith(s.err, QStringLiteral("cannot open the disk of list row %1").arg(row));
        return false;
    }
    prepareTree(s, args);
    return true;
}

int cmdScan(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    for (const QString &flag : args.flags)
        if (flag != QLatin1String("--deleted") && flag != QLatin1String("--all") && flag != QLatin1String("--json") &&
            flag != QLatin1String("--carve") && flag != QLatin1String("--verify") &&
            flag != QLatin1String("--no-check"))
            return usageError(err, QStringLiteral("scan does not take %1").arg(flag));
    if (!args.picks.isEmpty() || !args.to.isEmpty())
        return usageError(err, QStringLiteral("scan takes no --pick or --to"));
    CliSession s(args, out, err);
    refreshDiskList(s.recovery);
    int row = -1;
    if (!parseRow(s, args, row))
        return kExitUsage;
    if (!scanRowForTree(s, args, row))
        return kExitFailed;
    QString error;
    if (!args.save.isEmpty() && !saveScan(s.recovery, args.save, error))
        return failWith(err, error);
    if (args.flags.contains(QStringLiteral("--json")))
        printJson(out, treeLines(s.recovery));
    else
        printTab(out, s.recovery);
    // A scan that found nothing says so, naming a file system it cannot read.
    for (const QString &text : s.ui.statusTexts)
        if (text.startsWith(QStringLiteral("未找到")))
            err << "velmo-cli: " << printableText(text) << '\n';
    // A search stopped by Ctrl-C printed what it found; it did not complete.
    return s.ui.interrupted() ? kExitFailed : kExitDone;
}

int cmdFind(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    for (const QString &flag : args.flags)
        if (flag != QLatin1String("--deleted") && flag != QLatin1String("--carve"))
            return usageError(err, QStringLiteral("find does not take %1").arg(flag));
    if (!args.picks.isEmpty() || !args.to.isEmpty())
        return usageError(err, QStringLiteral("find takes no --pick or --to"));
    if (args.positional.size() != 2 || args.positional[1].trimmed().isEmpty())
        return usageError(err, QStringLiteral("find needs a list ROW and a name PATTERN"));
    CliArgs rowArgs = args;
    const QString pattern = rowArgs.positional.takeLast();
    CliSession s(rowArgs, out, err);
    refreshDiskList(s.recovery);
    int row = -1;
    if (!parseRow(s, rowArgs, row))
        return kExitUsage;
    if (!scanRowForTree(s, args, row))
        return kExitFailed;
    for (const FoundRow &found : findRows(s.recovery, pattern))
        printLine(out, found.line);
    return kExitDone;
}
