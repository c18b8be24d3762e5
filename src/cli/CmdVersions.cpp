// versions ROW PATH: the versions of a file or folder across a volume and its shadow copies;
// copy ROW --version N ...: the copy of the picked paths as they are in copy N.
#include "CliCommon.h"

#include "session/DiskList.h"
#include "scan/ScanDispatch.h"
#include "vss/PathVersions.h"

#include <algorithm>

#include <QTemporaryDir>

namespace {

// PATH relative to the volume root.
QString relativePath(const QString &path)
{
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return p;
}

// The list row of version `copy` of the volume of `row`; -1 when there is none.
int rowOfVersion(const Recovery &r, int row, int copy)
{
    for (const VersionSource &source : versionSources(r, row))
        if (source.copy == copy)
            return source.row;
    return -1;
}

} // namespace

int cmdVersions(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (!args.flags.isEmpty() || !args.picks.isEmpty() || !args.to.isEmpty() || !args.version.isEmpty())
        return usageError(err, QStringLiteral("versions takes a list ROW and a PATH only"));
    if (args.positional.size() != 2 || args.positional[1].trimmed().isEmpty())
        return usageError(err, QStringLiteral("versions needs a list ROW and a PATH"));
    CliArgs rowArgs = args;
    const QString path = relativePath(rowArgs.positional.takeLast());
    CliSession s(rowArgs, out, err);
    refreshDiskList(s.recovery);
    int row = -1;
    if (!parseRow(s, rowArgs, row))
        return kExitUsage;
    if (s.recovery.session.listLines[row].partitionIndex < 0)
        return failWith(err, QStringLiteral("list row %1 is not a volume").arg(row));
    QTemporaryDir work;
    if (!work.isValid())
        return failWith(err, QStringLiteral("no work folder for the versions"));
    std::vector<PathVersion> versions = readPathVersions(s.recovery, row, path, work.path());
    // A path given with its volume-row name in front (as scan prints it): look it up without.
    const int slash = path.indexOf(QLatin1Char('/'));
    if (std::none_of(versions.begin(), versions.end(), [](const PathVersion &v) { return v.found; }) && slash > 0)
        versions = readPathVersions(s.recovery, row, path.mid(slash + 1), work.path());
    int status = kExitDone;
    for (const PathVersion &v : versions)
        if (v.found && !v.complete) {
            err << "velmo-cli: copy " << v.source.copy << ": " << path << " could not be read in full: " << v.error << '\n';
            status = kExitFailed;
        }
    const std::vector<VersionGroup> groups = groupVersions(versions);
    if (groups.empty())
        return failWith(err, QStringLiteral("%1 is in neither the volume nor any of its shadow copies").arg(path));
    for (const VersionGroup &g : groups)
        out << versionCopies(g) << '\t' << versionTimeSpan(g) << '\t' << g.first().size << '\t'
            << (g.first().complete ? g.first().sha256 : QStringLiteral("-")) << '\n';
    return status;
}

int cmdCopyVersion(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    bool ok = false;
    const int copy = args.version.toInt(&ok);
    if (!ok || copy < 0)
        return usageError(err, QStringLiteral("--version needs a copy number (0: the volume as it is)"));
    int versionRow = -1;
    QString volumeName;
    {
        CliSession s(args, out, err);
        refreshDiskList(s.recovery);
        int row = -1;
        if (!parseRow(s, args, row))
            return kExitUsage;
        versionRow = rowOfVersion(s.recovery, row, copy);
        if (versionRow < 0)
            return failWith(err, QStringLiteral("list row %1 has no readable version %2").arg(row).arg(copy));
        volumeName = volumeRowName(s.recovery, s.recovery.session.listLines[versionRow]);
    }
    CliArgs copyArgs = args;
    copyArgs.version.clear();
    copyArgs.positional = QStringList{QString::number(versionRow)};
    // Picks are paths in the volume: they are looked up under the version's volume row.
    copyArgs.picks.clear();
    for (const QString &pick : args.picks)
        copyArgs.picks << volumeName + QLatin1Char('/') + relativePath(pick);
    return cmdCopy(copyArgs, out, err);
}
