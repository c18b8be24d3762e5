#include "Cli.h"

#include "CliCommon.h"
#include "session/DiskList.h"
#include "output/OutputName.h"
#include "scan/SavedScan.h"
#include "FilterOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char kUsage[] =
    "usage: velmo-cli [--disk PATH]... COMMAND [ARGS]\n"
    "  list [--json]                                the disk list: ROW<TAB>TEXT\n"
    "  scan ROW [--deleted|--carve] [--all] [--json] [--verify] [--save FILE]\n"
    "                                               scan a list row, print the tree: PATH SIZE RECORD\n"
    "                                               MARK VERDICT (deleted and found files are checked\n"
    "                                               by content, --verify: every file, --no-check: none;\n"
    "                                               --save: keep the scan in FILE)\n"
    "  size ROW [--deleted|--carve] --pick PATH...  size of the picked tree paths\n"
    "  copy ROW [--deleted|--carve] --pick PATH... --to DIR [--json] [--streams]\n"
    "                                               copy the picked tree paths (--streams: named\n"
    "                                               streams too, as NAME:STREAM beside their files)\n"
    "  find ROW PATTERN [--deleted|--carve]          the rows whose name matches PATTERN (glob, any case)\n"
    "  image ROW --to FILE [--map MAPFILE] [--retries N] [--json]\n"
    "                                               image a failing disk or partition: metadata first, a\n"
    "                                               ddrescue mapfile (default FILE.map); run again to go on\n"
    "                                               (--retries N: N passes over the bad sectors, default 0)\n"
    "  versions ROW PATH                             a file's or folder's versions in the volume and its\n"
    "                                               shadow copies: COPY<TAB>TIME<TAB>SIZE<TAB>SHA256\n"
    "                                               (equal contents once; copy 0 is the volume as it is)\n"
    "  copy ROW --version N ...                      copy the picked paths as they are in copy N\n"
    "  (--carve: files found by their content, under \"按文件类型找到的文件\")\n"
    "--load FILE: scan, size, copy and find work on a saved scan (ROW 0) without scanning; its\n"
    "disk is FILE's own, or the --disk path when the disk or image moved\n"
    "Disks: the --disk paths (raw, E01, VHD, VHDX, VMDK or QCOW2 images, or block devices)\n"
    "in order, else VELMO_DISKS (':'-separated), else this machine's disks.\n";

// Splits the command line into disks, command, positional arguments and options.
bool parseArgs(const QStringList &args, CliArgs &parsed, QString &error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&](QString &into) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == QLatin1String("--disk")) {
            QString path;
            if (!value(path))
                return false;
            parsed.disks << path;
        } else if (a == QLatin1String("--version")) {
            if (!value(parsed.version))
                return false;
        } else if (a == QLatin1String("--save")) {
            if (!value(parsed.save))
                return false;
        } else if (a == QLatin1String("--load")) {
            if (!value(parsed.load))
                return false;
        } else if (a == QLatin1String("--to")) {
            if (!value(parsed.to))
                return false;
        } else if (a == QLatin1String("--map")) {
            if (!value(parsed.map))
                return false;
        } else if (a == QLatin1String("--retries")) {
            if (!value(parsed.retries))
                return false;
        } else if (a == QLatin1String("--pick")) {
            QString path;
            if (!value(path))
                return false;
            parsed.picks << path;
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                parsed.picks << args[++i];
        } else if (a == QLatin1String("--deleted") || a == QLatin1String("--all") || a == QLatin1String("--json") ||
                   a == QLatin1String("--carve") || a == QLatin1String("--streams") || a == QLatin1String("--verify") ||
                   a == QLatin1String("--no-check")) {
            parsed.flags << a;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            parsed.command = QStringLiteral("help");
        } else if (a.startsWith(QLatin1String("-")) && a.size() > 1) {
            error = QStringLiteral("unknown option ") + a;
            return false;
        } else if (parsed.command.isEmpty()) {
            parsed.command = a;
        } else {
            parsed.positional << a;
        }
    }
    return true;
}

// Every --disk path must open: a clear error naming the path and why (missing, no permission,
// empty, not a disk image, a damaged image) instead of a silent list. (VELMO_DISKS paths that do
// not open are named by the disk list's notice, the good ones listed.)
bool checkDisks(const QStringList &disks, QTextStream &err)
{
    for (int i = 0; i < disks.size(); ++i) {
        const DiskOpen opened = LinuxPlatform::openPath(disks[i]);
        if (!opened.source) {
            err << "velmo-cli: cannot open disk " << i << " (" << printableText(disks[i]) << "): " << opened.error << "\n";
            return false;
        }
    }
    return true;
}

} // namespace

CliSession::CliSession(const CliArgs &args, QTextStream &out_, QTextStream &err_)
    : platform(args.disks), ui(err_), recovery(platform, ui), out(out_), err(err_)
{
}

int failWith(QTextStream &err, const QString &message)
{
    err << "velmo-cli: " << message << "\n";
    err.flush();
    return kExitFailed;
}

int usageError(QTextStream &err, const QString &message)
{
    err << "velmo-cli: " << message << "\n" << QString::fromUtf8(kUsage);
    err.flush();
    return kExitUsage;
}

bool parseRow(CliSession &s, const CliArgs &args, int &row)
{
    bool ok = false;
    row = args.positional.value(0).toInt(&ok);
    if (!ok || args.positional.size() != 1) {
        usageError(s.err, QStringLiteral("%1 needs one list ROW number").arg(args.command));
        return false;
    }
    if (row < 0 || row >= s.recovery.session.listLines.size()) {
        usageError(s.err, QStringLiteral("no list row %1 (the list has %2 rows)").arg(row).arg(s.recovery.session.listLines.size()));
        return false;
    }
    return true;
}

namespace {

// One list row as JSON: what the line says, and the numbers behind it.
QJsonObject listRowJson(const CliSession &s, int row)
{
    const ListLine &line = s.recovery.session.listLines[row];
    QJsonObject o{{QStringLiteral("row"), row},
                  {QStringLiteral("text"), line.text},
                  {QStringLiteral("disk"), line.disk},
                  {QStringLiteral("disk_path"), s.platform.diskPath(line.disk)}};
    if (line.partitionIndex >= 0 && line.partitionIndex < s.recovery.session.partitions.size()) {
        const PartitionEntry &p = s.recovery.session.partitions[line.partitionIndex];
        QString mount = p.letterText;
        if (mount.startsWith(QLatin1Char('(')) && mount.endsWith(QLatin1Char(')')))
            mount = mount.mid(1, mount.size() - 2);
        o.insert(QStringLiteral("kind"), QStringLiteral("partition"));
        o.insert(QStringLiteral("start_sector"), qint64(p.startSector));
        o.insert(QStringLiteral("sector_count"), qint64(p.sectorCount));
        o.insert(QStringLiteral("label"), p.volumeLabel);
        o.insert(QStringLiteral("mount"), mount);
    } else {
        o.insert(QStringLiteral("kind"), QStringLiteral("disk"));
        for (const DiskRecord &d : s.recovery.session.disks)
            if (d.disk == line.disk)
                o.insert(QStringLiteral("sector_count"), qint64(d.totalSectors));
    }
    return o;
}

} // namespace

int cmdList(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const bool json = args.flags == QStringList{QStringLiteral("--json")};
    if (!args.positional.isEmpty() || (!args.flags.isEmpty() && !json))
        return usageError(err, QStringLiteral("list takes no arguments but --json"));
    CliSession s(args, out, err);
    refreshDiskList(s.recovery);
    if (s.recovery.session.listLines.isEmpty())
        return failWith(err, QStringLiteral("no disk could be read"));
    if (json) {
        QJsonArray rows;
        for (int i = 0; i < s.recovery.session.listLines.size(); ++i)
            rows.append(listRowJson(s, i));
        out << QJsonDocument(rows).toJson(QJsonDocument::Indented);
        return kExitDone;
    }
    for (int i = 0; i < s.recovery.session.listLines.size(); ++i)
        out << i << '\t' << printableText(s.recovery.session.listLines[i].text) << '\n';
    return kExitDone;
}

int runCli(const QStringList &args, QTextStream &out, QTextStream &err)
{
    CliArgs parsed;
    QString error;
    QStringList rest = args;
    if (!takeFilterOptions(rest, parsed.filter, error) || !parseArgs(rest, parsed, error))
        return usageError(err, error);
    if (parsed.command == QLatin1String("help")) {
        out << QString::fromUtf8(kUsage) << QString::fromUtf8(kFilterUsage);
        return kExitDone;
    }
    if (parsed.command.isEmpty())
        return usageError(err, QStringLiteral("no command given"));
    if (!parsed.retries.isEmpty() && parsed.command != QLatin1String("image"))
        return usageError(err, QStringLiteral("--retries is for image only"));
    if (!parsed.filter.isEmpty() && !QStringList{"scan", "size", "copy", "find"}.contains(parsed.command))
        return usageError(err, QStringLiteral("filters are for scan, size, copy and find"));
    if (!parsed.save.isEmpty() && parsed.command != QLatin1String("scan"))
        return usageError(err, QStringLiteral("--save is for scan only"));
    if (!parsed.load.isEmpty() && !QStringList{"scan", "size", "copy", "find"}.contains(parsed.command))
        return usageError(err, QStringLiteral("--load is for scan, size, copy and find"));
    if (!parsed.load.isEmpty() && parsed.disks.isEmpty()) {
        QString disk;
        if (!savedScanDisk(parsed.load, disk, error))
            return failWith(err, error);
        parsed.disks << disk;
    }
    if (!checkDisks(parsed.disks, err))
        return kExitFailed;
    int status = kExitUsage;
    if (parsed.command == QLatin1String("list"))
        status = cmdList(parsed, out, err);
    else if (parsed.command == QLatin1String("scan"))
        status = cmdScan(parsed, out, err);
    else if (parsed.command == QLatin1String("size"))
        status = cmdSize(parsed, out, err);
    else if (parsed.command == QLatin1String("copy"))
        status = parsed.version.isEmpty() ? cmdCopy(parsed, out, err) : cmdCopyVersion(parsed, out, err);
    else if (parsed.command == QLatin1String("versions"))
        status = cmdVersions(parsed, out, err);
    else if (parsed.command == QLatin1String("find"))
        status = cmdFind(parsed, out, err);
    else if (parsed.command == QLatin1String("image"))
        status = cmdImage(parsed, out, err);
    else
        status = usageError(err, QStringLiteral("unknown command ") + parsed.command);
    out.flush();
    err.flush();
    return status;
}
