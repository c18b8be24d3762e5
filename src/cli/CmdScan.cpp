#include "CliCommon.h"

#include "carve/CarveScan.h"
#include "disk/DiskList.h"
#include "scan/ScanDispatch.h"
#include "scan/TreeListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>

namespace {

void printTab(QTextStream &out, const Recovery &r)
{
    QString line;
    forEachTreeLine(r, [&](const TreeLine &l) {
        line.clear();
        for (int i = 0; i < l.path.size(); ++i) {
            if (i)
                line += QLatin1Char('/');
            line += l.path[i];
        }
        line += QLatin1Char('\t') + l.size + QLatin1Char('\t') + l.record + QLatin1Char('\t') + l.mark + QLatin1Char('\n');
        out << line;
    });
}

void printJson(QTextStream &out, const QList<TreeLine> &lines)
{
    QJsonArray rows;
    for (const TreeLine &l : lines)
        rows.append(QJsonObject{{QStringLiteral("path"), l.path.join(QLatin1Char('/'))},
                                {QStringLiteral("size"), l.size},
                                {QStringLiteral("record"), l.record},
                                {QStringLiteral("mark"), l.mark}});
    out << QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

} // namespace

int cmdScan(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    for (const QString &flag : args.flags)
        if (flag != QLatin1String("--deleted") && flag != QLatin1String("--all") && flag != QLatin1String("--json") &&
            flag != QLatin1String("--carve"))
            return usageError(err, QStringLiteral("scan does not take %1").arg(flag));
    if (!args.picks.isEmpty() || !args.to.isEmpty())
        return usageError(err, QStringLiteral("scan takes no --pick or --to"));
    CliSession s(args, out, err);
    refreshDiskList(s.recovery);
    int row = -1;
    if (!parseRow(s, args, row))
        return kExitUsage;
    if (args.flags.contains(QStringLiteral("--deleted")))
        s.recovery.recoverDeleted = true;
    if (args.flags.contains(QStringLiteral("--carve")))
        carveListRow(s.recovery, row);
    else
        scanListRow(s.recovery, row);
    if (s.recovery.hDevice == kInvalidHandle && s.recovery.model->rowCount() == 0)
        return failWith(err, QStringLiteral("cannot open the disk of list row %1").arg(row));
    if (args.flags.contains(QStringLiteral("--all")))
        expandAllFolders(s.recovery);
    if (args.flags.contains(QStringLiteral("--json")))
        printJson(out, treeLines(s.recovery));
    else
        printTab(out, s.recovery);
    return kExitDone;
}
