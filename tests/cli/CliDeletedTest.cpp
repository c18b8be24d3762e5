// velmo-cli on the deleted-file and reformatted images: `scan ROW --deleted` shows deleted items at
// their original paths, `copy` of deleted and lost-path rows and of a reformatted root writes the
// original bytes.
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CliRun {
    int status = -1;
    QStringList lines;
};

CliRun runCli(const QString &image, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(binaryPath(QStringLiteral("velmo-cli")), QStringList{QStringLiteral("--disk"), fixturePath(image)} + args);
    p.waitForFinished(120000);
    CliRun run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// Tree paths of the scan output (first column).
QStringList treePaths(const CliRun &run)
{
    QStringList paths;
    for (const QString &line : run.lines)
        paths << line.section(QLatin1Char('\t'), 0, 0);
    return paths;
}

QString shownPath(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString &part : parts)
        if (part.contains(QLatin1String("RECYCLE")))
            part = QStringLiteral("回收站");
    return parts.join(QLatin1Char('/'));
}

QString recycledPath(const QString &originalPath)
{
    QStringList parts = originalPath.split(QLatin1Char('\\'));
    parts.removeFirst();
    return parts.join(QLatin1Char('/'));
}

// sha256 of every file below `folder`, by path relative to it.
QMap<QString, QString> filesBelow(const QString &folder)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = sha256OfFile(path);
    }
    return files;
}

bool haveFixture(const QString &image) { return QFileInfo::exists(fixturePath(image)); }

} // namespace

TEST(CliDeleted, ScanShowsDeletedItemsAtTheirOriginalPaths)
{
    const QString image = QStringLiteral("ntfs-deleted.img");
    if (!haveFixture(image))
        GTEST_SKIP() << "fixture not unpacked";
    const CliRun run = runCli(image, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--deleted")});
    ASSERT_EQ(run.status, 0);
    const QStringList paths = treePaths(run);
    int deleted = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted"))) {
        if (row.path.startsWith(QLatin1String("orphans")))
            continue;
        const QString shown = QStringLiteral("删除过的文件/") + shownPath(row.path);
        if (row.state == QLatin1String("deleted")) {
            EXPECT_TRUE(paths.contains(shown)) << shown.toStdString();
            ++deleted;
        } else if (row.kind == QLatin1String("file") && row.state == QLatin1String("live")) {
            EXPECT_FALSE(paths.contains(shown)) << shown.toStdString();
        }
        if (row.state == QLatin1String("recycled-deleted")) {
            const QString original = QStringLiteral("删除过的文件/") + recycledPath(row.originalPath);
            EXPECT_TRUE(paths.contains(original)) << original.toStdString();
        }
    }
    EXPECT_GE(deleted, 10);
    EXPECT_TRUE(paths.contains(QStringLiteral("丢失路径的目录")));
}

TEST(CliDeleted, CopyOfDeletedFoldersRecycledFilesAndLostPathsGivesTheOriginalBytes)
{
    const QString image = QStringLiteral("ntfs-deleted.img");
    if (!haveFixture(image))
        GTEST_SKIP() << "fixture not unpacked";
    QTemporaryDir out;
    const QString todo = QStringLiteral("删除过的文件/Users/lin/Desktop/待办事项.txt");
    const CliRun run = runCli(image, {QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--deleted"),
                                      QStringLiteral("--pick"), QStringLiteral("删除过的文件/projects/old-site"), todo,
                                      QStringLiteral("删除过的文件/docs"), QStringLiteral("丢失路径的目录"),
                                      QStringLiteral("--to"), out.path()});
    ASSERT_EQ(run.status, 0);
    const QMap<QString, QString> files = filesBelow(out.path());
    QMap<QString, QString> expected;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted"))) {
        if (row.kind != QLatin1String("file"))
            continue;
        if (row.state == QLatin1String("deleted") &&
            (row.path.startsWith(QLatin1String("projects/old-site/")) || row.path.startsWith(QLatin1String("docs/"))))
            expected[QStringLiteral("删除过的文件/") + row.path] = row.sha256;
        if (row.state == QLatin1String("recycled-deleted"))
            expected[todo] = row.sha256;
        if (row.path.startsWith(QLatin1String("orphans/")))
            expected[row.path] = row.sha256; // compared by name below
    }
    int orphans = 0;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it.key().startsWith(QLatin1String("orphans/"))) {
            // The lost parent's folder is named by its record number.
            const QString tail = it.key().mid(8);
            bool found = false;
            for (auto f = files.begin(); f != files.end(); ++f)
                found |= f.key().startsWith(QStringLiteral("丢失路径的目录/")) && f.key().endsWith(QLatin1Char('/') + tail) &&
                         f.value() == it.value();
            EXPECT_TRUE(found) << tail.toStdString();
            ++orphans;
            continue;
        }
        EXPECT_EQ(files.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(orphans, 3);
    EXPECT_EQ(files.size(), expected.size());
}

TEST(CliDeleted, ReformattedVolumeListsAndCopiesItsOldRoot)
{
    const QString image = QStringLiteral("ntfs-reformatted.img");
    if (!haveFixture(image))
        GTEST_SKIP() << "fixture not unpacked";
    const CliRun scan = runCli(image, {QStringLiteral("scan"), QStringLiteral("0")});
    ASSERT_EQ(scan.status, 0);
    ASSERT_FALSE(scan.lines.isEmpty());
    EXPECT_EQ(scan.lines.first().section(QLatin1Char('\t'), 3, 3), QStringLiteral("格"));
    const QString volume = scan.lines.first().section(QLatin1Char('\t'), 0, 0);
    const QStringList paths = treePaths(scan);

    QStringList picks;
    QMap<QString, QString> expected;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-reformatted"))) {
        const bool rootItem = !row.path.contains(QLatin1Char('/'));
        if (rootItem && row.path != QLatin1String("pad")) {
            EXPECT_TRUE(paths.contains(volume + QLatin1Char('/') + row.path)) << row.path.toStdString();
        }
        if (rootItem && row.kind == QLatin1String("file"))
            picks << volume + QLatin1Char('/') + row.path;
        if (row.kind == QLatin1String("file") && (rootItem || row.path.startsWith(QLatin1String("family/"))))
            expected[row.path] = row.sha256;
    }
    picks << volume + QStringLiteral("/family");
    QTemporaryDir out;
    const CliRun copy = runCli(image, QStringList{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick")} +
                                          picks + QStringList{QStringLiteral("--to"), out.path()});
    ASSERT_EQ(copy.status, 0);
    const QMap<QString, QString> files = filesBelow(out.path());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(files.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_GE(expected.size(), 20);
}

TEST(CliDeleted, RecycledFilesAndFoldersComeBackUnderTheirStoredPaths)
{
    const QString image = QStringLiteral("ntfs-tree.img");
    if (!haveFixture(image))
        GTEST_SKIP() << "fixture not unpacked";
    QStringList picks;
    QMap<QString, QString> expected;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-tree"))) {
        if (row.state != QLatin1String("recycled"))
            continue;
        const QString original = QStringLiteral("删除过的文件/") + recycledPath(row.originalPath);
        if (row.path.count(QLatin1Char('/')) == 2) // the recycled item itself, not its contents
            picks << original;
        if (row.kind == QLatin1String("file"))
            expected[original] = row.sha256;
    }
    ASSERT_EQ(picks.size(), 2);
    const CliRun scan = runCli(image, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--deleted")});
    for (const QString &pick : picks)
        EXPECT_TRUE(treePaths(scan).contains(pick)) << pick.toStdString();

    QTemporaryDir out;
    const CliRun copy = runCli(image, QStringList{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--deleted"),
                                                  QStringLiteral("--pick")} +
                                          picks + QStringList{QStringLiteral("--to"), out.path()});
    ASSERT_EQ(copy.status, 0);
    EXPECT_EQ(filesBelow(out.path()), expected);
}
