// velmo-cli scan as a user runs it: the tree lines, --all, --json, exit statuses.
#include "TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Exit status is -1 when the process did not end normally, so a crash equals neither 0 nor 2.
struct CliRun {
    int status = -1;
    QString out, err;
};

// Prepends --disk and the fixture path, runs the velmo-cli binary directly and waits up to 120
// seconds before reading both streams whole.
CliRun velmoScan(const QString &image, const QStringList &args)
{
    QStringList all{QStringLiteral("--disk"), fixturePath(image)};
    all += args;
    QProcess p;
    p.start(binaryPath(QStringLiteral("velmo-cli")), all);
    p.waitForFinished(120000);
    CliRun run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

} // namespace

TEST(CliScan, PrintsTheTreeAndListsEveryFolderWithAll)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("ntfs-tree.img"))))
        GTEST_SKIP() << "fixture ntfs-tree.img is not there";
    const CliRun root = velmoScan(QStringLiteral("ntfs-tree.img"), {QStringLiteral("scan"), QStringLiteral("0")});
    ASSERT_EQ(root.status, 0) << root.err.toStdString();
    const QStringList lines = root.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 10);
    // Tab-separated columns; the volume row carries the mark 删 that the JSON output shows as
    // "mark".
    EXPECT_EQ(lines[0], QStringLiteral("目录树 128.00\t\t\t删\t"));
    // Without --all, folder a shows N in its fourth column and its children are absent; with --all
    // it shows Y.
    EXPECT_TRUE(lines.contains(QStringLiteral("目录树 128.00/a\t\t1570\tN\t")));
    EXPECT_TRUE(lines.contains(QStringLiteral("目录树 128.00/README.txt\t130B\t1565\t\t")));
    EXPECT_FALSE(root.out.contains(QStringLiteral("目录树 128.00/a/a.txt")));

    const CliRun all = velmoScan(QStringLiteral("ntfs-tree.img"),
                                 {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--all")});
    ASSERT_EQ(all.status, 0);
    const QStringList allLines = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(allLines.contains(QStringLiteral("目录树 128.00/a\t\t1570\tY\t")));
    EXPECT_TRUE(allLines.contains(QStringLiteral("目录树 128.00/a/b/c/d/e/f/最深.bin\t2.93KB\t1581\t\t")));
    // After --all no line carries "\tN", so every folder has been listed.
    EXPECT_EQ(allLines.filter(QStringLiteral("\tN")).size(), 0) << "no folder is left unlisted";
    // Exactly 1500 entries sit under big/.
    EXPECT_EQ(allLines.filter(QStringLiteral("目录树 128.00/big/")).size(), 1500);

    const CliRun json = velmoScan(QStringLiteral("ntfs-tree.img"),
                                  {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0);
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    // The JSON array holds one object per line of the plain run, in the same order.
    ASSERT_EQ(rows.size(), lines.size());
    EXPECT_EQ(rows[0].toObject()[QStringLiteral("mark")].toString(), QStringLiteral("删"));
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("path")].toString(), lines[1].section(QLatin1Char('\t'), 0, 0));
}

TEST(CliScan, BadRowsAndOptionsAreUsageErrors)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("mbr.img"))))
        GTEST_SKIP() << "fixture mbr.img is not there";
    // A row beyond the list, a missing row and a row that is not a number all exit with status 2.
    EXPECT_EQ(velmoScan(QStringLiteral("mbr.img"), {QStringLiteral("scan"), QStringLiteral("99")}).status, 2);
    EXPECT_EQ(velmoScan(QStringLiteral("mbr.img"), {QStringLiteral("scan")}).status, 2);
    EXPECT_EQ(velmoScan(QStringLiteral("mbr.img"), {QStringLiteral("scan"), QStringLiteral("x")}).status, 2);
    const CliRun fat = velmoScan(QStringLiteral("mbr.img"), {QStringLiteral("scan"), QStringLiteral("2")});
    EXPECT_EQ(fat.status, 0);
    // One newline means only the volume's own row was printed.
    EXPECT_EQ(fat.out.count(QLatin1Char('\n')), 1) << "an empty FAT32 volume gives its row only";
}
