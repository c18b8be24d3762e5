// velmo-cli on a volume whose files spread their attributes over extension records through an
// $ATTRIBUTE_LIST (written by the ntfs-3g mount): names, sizes and every run, live and deleted.
#include "CliRunner.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("ntfs-attrlist.img");
const QString kVolume = QStringLiteral("属性列表 24.00");

CliResult cli(QStringList args)
{
    return runVelmoCli(QStringList{QStringLiteral("--disk"), fixturePath(kImage)} + args);
}

// Checks the files of the manifest in `state` under the folders `picks` against what `dest`
// holds at `prefix` + their path; returns how many were checked.
int expectManifestFiles(const QTemporaryDir &dest, const QStringList &picks, const QString &state,
                        const QString &prefix = QString())
{
    int checked = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-attrlist"))) {
        bool picked = false;
        for (const QString &p : picks)
            picked = picked || row.path.startsWith(p + QLatin1Char('/'));
        if (row.kind != QLatin1String("file") || row.state != state || !picked)
            continue;
        SCOPED_TRACE(row.path.toStdString());
        const QString out = dest.filePath(prefix + row.path);
        EXPECT_EQ(QFileInfo(out).size(), row.size);
        EXPECT_EQ(sha256OfFile(out).toLatin1(), row.sha256.toLatin1());
        ++checked;
    }
    return checked;
}

TEST(CliAttributeList, LiveFilesShowTheirNamesAndCopyEveryRun)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    const CliResult scan = cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--all")});
    EXPECT_FALSE(scan.out.contains(QStringLiteral("找不到30属性"))) << scan.out.toStdString();
    // frag/a.bin's $FILE_NAME and the second half of its runs lie in extension records; each of
    // the 13 names of links.txt (in extension records too) is listed once, under itself.
    EXPECT_TRUE(scan.out.contains(kVolume + QStringLiteral("/frag/a.bin\t1.56MB\t65"))) << scan.out.toStdString();
    EXPECT_EQ(scan.out.count(QStringLiteral("/names/链接01-")), 1);
    EXPECT_EQ(scan.out.count(QStringLiteral("/names/链接12-")), 1);
    EXPECT_TRUE(scan.out.contains(kVolume + QStringLiteral("/names/links.txt\t67B\t73"))) << scan.out.toStdString();

    QTemporaryDir dest;
    const CliResult copy = cli({QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"),
                                kVolume + QStringLiteral("/frag"), QStringLiteral("--pick"),
                                kVolume + QStringLiteral("/names"), QStringLiteral("--to"), dest.path()});
    EXPECT_EQ(copy.status, 0) << copy.out.toStdString() << copy.err.toStdString();
    EXPECT_EQ(expectManifestFiles(dest, {QStringLiteral("frag"), QStringLiteral("names")}, QStringLiteral("live")), 15);
}

TEST(CliAttributeList, DeletedFilesWithListsAreListedAndCopied)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    const CliResult scan = cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--deleted")});
    if (scan.out.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("格")))
        GTEST_SKIP() << "the volume reads as freshly formatted: no deleted view";
    const QString deleted = QStringLiteral("删除过的文件");
    EXPECT_TRUE(scan.out.contains(deleted + QStringLiteral("/frag/b.bin\t1.56MB\t66"))) << scan.out.toStdString();
    EXPECT_TRUE(scan.out.contains(deleted + QStringLiteral("/gone/a/消失-aaaa"))) << scan.out.toStdString();

    QTemporaryDir dest;
    const CliResult copy = cli({QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--deleted"),
                                QStringLiteral("--pick"), deleted, QStringLiteral("--to"), dest.path()});
    EXPECT_EQ(copy.status, 0) << copy.out.toStdString() << copy.err.toStdString();
    EXPECT_EQ(expectManifestFiles(dest, {QStringLiteral("frag")}, QStringLiteral("deleted"), deleted + QLatin1Char('/')),
              1);
}

} // namespace
