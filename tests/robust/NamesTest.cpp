// Names read from the disk never decide where a copy lands: whatever a record, an index entry or
// a recycle-bin information file says, every file and folder is written inside the destination.
#include "HostileVolume.h"
#include "NtfsBuilder.h"
#include "RobustSupport.h"
#include "CliRunner.h"

#include "output/OutputName.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kDeletedRow = QStringLiteral("删除过的文件");

// The destination sits three levels below a private folder; a name that climbs out of it
// leaves something next to one of those levels.
struct NestedDestination {
    QTemporaryDir root;
    QString dest() const { return root.path() + QStringLiteral("/a/b/dest"); }
    NestedDestination() { QDir().mkpath(dest()); }
    void expectConfined() const
    {
        EXPECT_TRUE(onlyEntryIs(root.path(), QStringLiteral("a")));
        EXPECT_TRUE(onlyEntryIs(root.path() + QStringLiteral("/a"), QStringLiteral("b")));
        EXPECT_TRUE(onlyEntryIs(root.path() + QStringLiteral("/a/b"), QStringLiteral("dest")));
        QDirIterator it(dest(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            EXPECT_FALSE(it.fileInfo().isSymLink()) << qPrintable(it.filePath());
        }
    }
};

QByteArray bytes(const char *text) { return QByteArray(text); }

// A recycle-bin information file's data: 24 header bytes, then the original path in UTF-16LE.
QByteArray recycleInfo(const QString &path)
{
    QByteArray v(24, '\0');
    putU64(v, 8, 1234);
    v.append(ntfsb::utf16(path));
    v.append(QByteArray(2, '\0'));
    return v;
}

// Files and folders whose names try to leave their folder, in use and deleted. The files sit in
// their own folder so that their mapped names do not meet those of the folders.
QByteArray hostileNamesDisk()
{
    const QString nul = QString(QChar(0));
    QList<HostileRecord> records = {
        {60, true, true, QStringLiteral("files"), 5, {}, {}},
        {64, false, true, QStringLiteral(".."), 60, bytes("dotdot"), {}},
        {65, false, true, QStringLiteral("a/b"), 60, bytes("slash"), {}},
        {66, false, true, nul + QStringLiteral("nul"), 60, bytes("nul first"), {}},
        {67, false, true, QStringLiteral("x") + nul + QStringLiteral("y"), 60, bytes("nul inside"), {}},
        {68, false, true, QString(), 60, bytes("empty"), {}},
        {69, false, true, QStringLiteral("."), 60, bytes("dot"), {}},
        {70, true, true, QStringLiteral(".."), 5, {}, {{71, QStringLiteral("inner.txt")}}},
        {71, false, true, QStringLiteral("inner.txt"), 70, bytes("inside dotdot folder"), {}},
        {72, true, true, QStringLiteral("../../.."), 5, {}, {{73, QStringLiteral("../../up.txt")}}},
        {73, false, true, QStringLiteral("../../up.txt"), 72, bytes("up"), {}},
        {74, true, true, QStringLiteral("/"), 5, {}, {{75, QStringLiteral("/etc/passwd")}}},
        {75, false, true, QStringLiteral("/etc/passwd"), 74, bytes("absolute"), {}},
        // Deleted records with the same kinds of names.
        {80, false, false, QStringLiteral(".."), 60, bytes("deleted dotdot"), {}},
        {81, false, false, QStringLiteral("../../../deleted.txt"), 60, bytes("deleted up"), {}},
        {82, true, false, QStringLiteral(".."), 5, {}, {}},
        {83, false, false, QStringLiteral("../in-deleted-dotdot.txt"), 82, bytes("under deleted dotdot"), {}},
    };
    for (const HostileRecord &h : records)
        if (h.inUse && h.parent == 60)
            records[0].children.append({h.number, h.name});
    QList<HostileChild> root;
    for (const HostileRecord &h : records)
        if (h.inUse && h.parent == 5)
            root.append({h.number, h.name});
    return hostileDisk(records, root);
}

// The recycle bin: "$R" data files named after the last component of the path in their "$I"
// information file, here "..", a path with '/' and an absolute one.
QByteArray hostileRecycleDisk()
{
    QList<HostileRecord> records = {
        {40, true, true, QStringLiteral("$RECYCLE.BIN"), 5, {}, {}},
        {41, false, true, QStringLiteral("$RAAAAAA.txt"), 40, bytes("recycled dotdot"), {}},
        {42, false, true, QStringLiteral("$IAAAAAA.txt"), 40, recycleInfo(QStringLiteral("C:\\Users\\..")), {}},
        {43, false, true, QStringLiteral("$RBBBBBB.txt"), 40, bytes("recycled slash"), {}},
        {44, false, true, QStringLiteral("$IBBBBBB.txt"), 40, recycleInfo(QStringLiteral("../../../escape.txt")), {}},
        {45, false, true, QStringLiteral("$RCCCCCC.txt"), 40, bytes("recycled absolute"), {}},
        {46, false, true, QStringLiteral("$ICCCCCC.txt"), 40, recycleInfo(QStringLiteral("C:\\x\\/tmp/abs.txt")), {}},
        // Deleted ones, placed through the deleted-file scan and recycle path repair.
        {50, false, false, QStringLiteral("$RDDDDDD.txt"), 40, bytes("deleted recycled"), {}},
        {51, false, false, QStringLiteral("$IDDDDDD.txt"), 40, recycleInfo(QStringLiteral("C:\\..\\..\\..\\..")), {}},
        {52, false, false, QStringLiteral("$REEEEEE.txt"), 40, bytes("deleted recycled 2"), {}},
        {53, false, false, QStringLiteral("$IEEEEEE.txt"), 40, recycleInfo(QStringLiteral("C:\\a\\../../../../e.txt")), {}},
    };
    QList<HostileChild> recycle;
    for (const HostileRecord &h : records)
        if (h.inUse && h.parent == 40)
            recycle.append({h.number, h.name});
    records[0].children = recycle;
    return hostileDisk(records, {{40, QStringLiteral("$RECYCLE.BIN")}});
}

// Scans the disk's partition (with the deleted-file scan when asked), lists every folder, ticks
// everything and copies it into `dest`; returns the engine's copy counts and the tree size.
struct CopiedTree {
    int treeRows = 0;
    QStringList files;
    QString contents; // all file contents, sorted, joined by '|'
};

CopiedTree copyEverything(const QString &diskPath, const QString &dest, bool deleted)
{
    RobustEngine e({diskPath});
    CopiedTree result;
    const OperationsReport report = runEveryOperation(e, dest, false);
    Q_UNUSED(report);
    result.treeRows = report.treeRows;
    result.files = filesBelow(dest);
    QStringList contents;
    for (const QString &f : result.files) {
        QFile file(dest + QLatin1Char('/') + f);
        if (file.open(QIODevice::ReadOnly))
            contents << QString::fromUtf8(file.readAll());
    }
    contents.sort();
    result.contents = contents.join(QLatin1Char('|'));
    return result;
}

} // namespace

TEST(DiskNames, HostileFileAndFolderNamesStayInsideTheDestination)
{
    TempDisk disk(hostileNamesDisk());
    NestedDestination nested;
    const CopiedTree result = copyEverything(disk.path(), nested.dest(), true);
    nested.expectConfined();
    ASSERT_GT(result.treeRows, 0) << "the synthetic volume was not scanned";
    if (qEnvironmentVariableIsSet("VELMO_DEBUG_NAMES"))
        qWarning("%s", qPrintable(result.files.join(QLatin1Char('\n'))));
    // The data of the hostile names was written, inside the destination.
    for (const char *text : {"dotdot", "slash", "nul inside", "inside dotdot folder", "up", "absolute"})
        EXPECT_TRUE(result.contents.contains(QString::fromLatin1(text))) << text << " in " << qPrintable(result.contents);
    for (const char *text : {"deleted dotdot", "deleted up", "under deleted dotdot"})
        EXPECT_TRUE(result.contents.contains(QString::fromLatin1(text))) << text << " in " << qPrintable(result.contents);
}

TEST(DiskNames, RecycleBinPathsStayInsideTheDestination)
{
    TempDisk disk(hostileRecycleDisk());
    NestedDestination nested;
    const CopiedTree result = copyEverything(disk.path(), nested.dest(), true);
    nested.expectConfined();
    ASSERT_GT(result.treeRows, 0) << "the synthetic volume was not scanned";
    for (const char *text : {"recycled dotdot", "recycled slash", "recycled absolute"})
        EXPECT_TRUE(result.contents.contains(QString::fromLatin1(text))) << text << " in " << qPrintable(result.contents);
}

namespace {

// Names with terminal escapes, a forged failure line, a tab, DEL and a C1 control character.
const QStringList kControlNames = {
    QStringLiteral("esc\x1b[2J\x1b[31mred.txt"),
    QStringLiteral("nl\nvelmo-cli: failed: forged.txt"),
    QStringLiteral("tab\there.txt"),
    QStringLiteral("del\x7f.txt"),
    QStringLiteral("c1") + QChar(0x9b) + QStringLiteral("31m.txt"),
};

QByteArray controlNamesDisk()
{
    QList<HostileRecord> records;
    QList<HostileChild> root;
    for (int i = 0; i < kControlNames.size(); ++i) {
        const uint32_t n = uint32_t(60 + i);
        records.push_back({n, false, true, kControlNames[i], 5, QByteArray("data ") + QByteArray::number(i), {}, 0});
        root.push_back({n, kControlNames[i]});
    }
    return hostileDisk(records, root);
}

bool hasControl(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}

} // namespace

// Control characters never reach an output name: each such file is written under a cleaned name,
// counted as renamed and listed (escaped) in velmo-renamed.txt.
TEST(DiskNames, ControlCharactersAreCleanedFromOutputNamesAndCountedAsRenamed)
{
    TempDisk disk(controlNamesDisk());
    QTemporaryDir dest;
    RobustEngine e({disk.path()});
    runEveryOperation(e, dest.path(), false);
    const QStringList files = filesBelow(dest.path());
    ASSERT_FALSE(files.isEmpty());
    int data = 0;
    for (const QString &f : files) {
        EXPECT_FALSE(hasControl(f)) << qPrintable(printableText(f));
        data += f.endsWith(QLatin1String(".txt")) && !f.contains(QLatin1String("velmo-")) ? 1 : 0;
    }
    EXPECT_GE(data, kControlNames.size());
    EXPECT_EQ(e.r.copy.renamedFiles, kControlNames.size());
    QString list;
    for (const QString &f : files)
        if (f.endsWith(QLatin1String("velmo-renamed.txt"))) {
            QFile file(dest.path() + QLatin1Char('/') + f);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            list = QString::fromUtf8(file.readAll());
        }
    EXPECT_TRUE(list.contains(QStringLiteral("esc\\x1b[2J\\x1b[31mred.txt\t"))) << qPrintable(list);
    EXPECT_TRUE(list.contains(QStringLiteral("nl\\nvelmo-cli: failed: forged.txt\t"))) << qPrintable(list);
    EXPECT_TRUE(list.contains(QStringLiteral("c1\\x9b31m.txt\t"))) << qPrintable(list);
    EXPECT_EQ(list.count(QLatin1Char('\n')), kControlNames.size() + 1); // the header and one line each
}

// velmo-cli prints such names escaped: no terminal escape reaches the terminal, no name adds a
// line (scan lines, failures), and --json stays valid JSON holding the names as they are.
TEST(DiskNames, CliEscapesNamesItPrintsAndKeepsJsonValid)
{
    TempDisk disk(controlNamesDisk());
    const QStringList diskArg{QStringLiteral("--disk"), disk.path()};
    const CliResult scan = runVelmoCli(diskArg + QStringList{QStringLiteral("scan"), QStringLiteral("0")});
    ASSERT_EQ(scan.status, 0) << qPrintable(scan.err);
    const QStringList lines = scan.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1 + kControlNames.size()) << qPrintable(scan.out); // the volume row and its files
    for (const QString &line : lines) {
        EXPECT_EQ(line.count(QLatin1Char('\t')), 4) << qPrintable(printableText(line));
        EXPECT_FALSE(hasControl(QString(line).remove(QLatin1Char('\t')))) << qPrintable(printableText(line));
    }
    EXPECT_TRUE(scan.out.contains(QStringLiteral("/esc\\x1b[2J\\x1b[31mred.txt\t"))) << qPrintable(scan.out);

    const QString volume = lines.value(0).section(QLatin1Char('\t'), 0, 0);
    const CliResult json = runVelmoCli(diskArg + QStringList{QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--json")});
    QJsonParseError error{};
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8(), &error).array();
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    QStringList paths;
    for (const QJsonValue &v : rows)
        paths << v.toObject().value(QStringLiteral("path")).toString();
    EXPECT_TRUE(paths.contains(volume + QLatin1Char('/') + kControlNames[1]));

    // Every file fails (the destination is read-only): the failure lines name them escaped.
    QTemporaryDir dest;
    const CliResult copy = runVelmoCli(diskArg + QStringList{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"),
                                                             volume, QStringLiteral("--to"), QStringLiteral("/proc")});
    const QStringList errLines = copy.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : errLines) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("velmo-cli: failed: forged"))) << qPrintable(copy.err);
        EXPECT_FALSE(hasControl(line)) << qPrintable(printableText(line));
    }
    EXPECT_TRUE(copy.err.contains(QStringLiteral("nl\\nvelmo-cli: failed: forged.txt: "))) << qPrintable(copy.err);
}
