// Copy of ticked items from the real NTFS fixture: every file byte for byte (manifest and icat
// agree), partial ticks, cancel, existing files, deleted-file roots, the refused destination, and
// the source image left untouched.
#include "OutputSupport.h"
#include "session/DiskList.h"
#include "output/CopyItems.h"
#include "output/TreePath.h"
#include "scan/ScanDispatch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("ntfs-tree.img");

#define REQUIRE_FIXTURE()                                                                                        \
    if (!QFileInfo::exists(fixturePath(kImage)))                                                                \
    GTEST_SKIP() << "fixture ntfs-tree.img not unpacked"

// Where a manifest path lands in the copy: the recycle bin folder gets "回收站", recycled "$R"
// entries take the last component of their original path.
QHash<QString, QString> expectedPaths(const QList<ManifestRow> &rows)
{
    QHash<QString, QString> renamed; // manifest path prefix -> copied path prefix
    QHash<QString, QString> out;
    for (const ManifestRow &row : rows) {
        QStringList parts = row.path.split(QLatin1Char('/'));
        QString prefix;
        for (QString &part : parts) {
            prefix += (prefix.isEmpty() ? QString() : QStringLiteral("/")) + part;
            if (part == QLatin1String("$RECYCLE.BIN"))
                part += QStringLiteral("回收站");
            else if (part.startsWith(QLatin1String("$R")) && row.path == prefix && row.originalPath != QLatin1String("-"))
                renamed[prefix] = row.originalPath.section(QLatin1Char('\\'), -1);
            if (renamed.contains(prefix))
                part = renamed[prefix];
        }
        if (row.kind == QLatin1String("file") && (row.state == QLatin1String("live") || row.state == QLatin1String("recycled")))
            out[row.path] = parts.join(QLatin1Char('/'));
    }
    return out;
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray icat(qint64 record)
{
    QProcess p;
    p.start(QStringLiteral("icat"), {QStringLiteral("-o"), QStringLiteral("2048"), fixturePath(kImage), QString::number(record)});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

struct CopyFixture : ::testing::Test {
    QTemporaryDir dest;
    QString destPath() const { return dest.path() + QLatin1Char('/'); }
    QByteArray read(const QString &rel) const
    {
        QFile f(destPath() + rel);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(CopyFixture, TickedVolumeIsCopiedByteForByteAndTheSourceStaysUntouched)
{
    REQUIRE_FIXTURE();
    const QString before = sha256OfFile(fixturePath(kImage));
    ScannedImage s(fixturePath(kImage));
    s.tick(QString());
    s.e.ui.folderAnswer = dest.path();
    const CopyResult result = ergodicAllItemCopy(s.e.r);
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.written, s.e.r.copy.copiedFiles);
    EXPECT_EQ(result.bytes, s.e.r.copy.copiedBytes);

    const QList<ManifestRow> rows = readManifest(QStringLiteral("ntfs-tree"));
    ASSERT_FALSE(rows.isEmpty());
    const QHash<QString, QString> expected = expectedPaths(rows);
    int checked = 0;
    for (const ManifestRow &row : rows) {
        if (!expected.contains(row.path))
            continue;
        const QString copied = destPath() + expected[row.path];
        EXPECT_EQ(QFileInfo(copied).size(), row.size) << row.path.toStdString();
        if (row.sha256 != QLatin1String("-")) {
            EXPECT_EQ(sha256OfFile(copied), row.sha256) << row.path.toStdString();
        }
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    QStringList wanted = expected.values();
    wanted.sort();
    EXPECT_EQ(filesUnder(dest.path()), wanted); // nothing else was written

    // The Sleuth Kit reads the same bytes for the hard cases.
    const struct { qint64 record; const char *path; } peers[] = {
        {1597, "sparse.bin"}, {1623, "fragmented.bin"}, {1595, "media/large-10MiB.bin"},
        {1568, "resident-500.bin"}, {1566, "empty.txt"}, {1569, "nonresident-5000.bin"}};
    for (const auto &p : peers)
        EXPECT_EQ(read(QString::fromUtf8(p.path)), icat(p.record)) << p.path;

    EXPECT_EQ(s.e.r.copy.failedFiles, 0);
    EXPECT_EQ(s.e.r.copy.unreadableBytes, 0u);
    EXPECT_EQ(s.e.r.copy.copiedFiles, wanted.size());
    EXPECT_EQ(s.e.ui.statusTexts.last(), QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    EXPECT_EQ(s.e.ui.copySummary, QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！"));
    EXPECT_EQ(s.e.ui.savePath, destPath());
    EXPECT_EQ(s.e.ui.totalValue, s.e.ui.totalMaximum);
    EXPECT_EQ(sha256OfFile(fixturePath(kImage)), before);
}

TEST_F(CopyFixture, PartiallyTickedFolderGivesOnlyItsTickedDescendants)
{
    REQUIRE_FIXTURE();
    ScannedImage s(fixturePath(kImage));
    s.tick(QStringLiteral("a/a.txt"));
    s.tick(QStringLiteral("unicode/中文目录"));
    ASSERT_EQ(s.item(QStringLiteral("a"))->checkState(), Qt::PartiallyChecked);
    s.e.ui.folderAnswer = dest.path();
    ergodicAllItemCopy(s.e.r);
    EXPECT_EQ(filesUnder(dest.path()),
              (QStringList{QStringLiteral("a/a.txt"), QStringLiteral("unicode/中文目录/文件名.txt")}));
    EXPECT_EQ(s.e.r.copy.copiedFiles, 2);
}

// An output file already there is left alone and counted as skipped, never as failed.
TEST_F(CopyFixture, ExistingFileIsLeftAloneAndTheEndSaysSo)
{
    REQUIRE_FIXTURE();
    QFile existing(destPath() + QStringLiteral("README.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    ScannedImage s(fixturePath(kImage));
    s.tick(QStringLiteral("README.txt"));
    s.tick(QStringLiteral("小文件.txt"));
    s.e.ui.folderAnswer = dest.path();
    ergodicAllItemCopy(s.e.r);
    EXPECT_EQ(read(QStringLiteral("README.txt")), QByteArray("mine"));
    EXPECT_EQ(s.e.r.copy.copiedFiles, 1);
    EXPECT_EQ(s.e.r.copy.failedFiles, 0);
    EXPECT_EQ(s.e.r.copy.skippedPaths, QStringList{QStringLiteral("README.txt")});
    EXPECT_EQ(s.e.ui.statusTexts.last(), QStringLiteral("复制数据完毕，请检查恢复出来的数据（跳过 1 个已存在的文件）"));
    EXPECT_EQ(s.e.ui.copySummary, QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！（跳过 1 个已存在的文件）"));
}

TEST_F(CopyFixture, ClosingTheWindowStopsTheCopy)
{
    REQUIRE_FIXTURE();
    ScannedImage s(fixturePath(kImage));
    s.tick(QString());
    s.e.ui.folderAnswer = dest.path();
    int calls = 0;
    s.e.ui.onProcessEvents = [&] {
        if (s.e.ui.events.contains(QStringLiteral("showCopyProgress")) && ++calls == 40)
            s.e.r.copy.copyCancelled = true;
    };
    ergodicAllItemCopy(s.e.r);
    const int written = filesUnder(dest.path()).size();
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 100);
    EXPECT_EQ(s.e.r.copy.copiedFiles, written);
    EXPECT_TRUE(s.e.ui.statusTexts.last().startsWith(QStringLiteral("复制已取消")));
}

TEST_F(CopyFixture, NothingTickedOrCancelledDialogOrSourceDiskDestinationWritesNothing)
{
    REQUIRE_FIXTURE();
    ScannedImage s(fixturePath(kImage));
    EXPECT_EQ(ergodicAllItemCopy(s.e.r).outcome, CopyResult::Outcome::NothingTicked); // no box at all
    EXPECT_TRUE(s.e.ui.notices.isEmpty());

    s.tick(QStringLiteral("README.txt"));
    s.e.ui.folderAnswer.clear(); // the folder dialog was cancelled
    const CopyResult cancelled = ergodicAllItemCopy(s.e.r);
    EXPECT_EQ(cancelled.outcome, CopyResult::Outcome::NoFolder);
    EXPECT_FALSE(cancelled.complete());
    EXPECT_EQ(s.e.ui.notices.size(), 1);
    EXPECT_FALSE(s.e.ui.events.contains(QStringLiteral("showCopyProgress")));
    EXPECT_TRUE(filesUnder(dest.path()).isEmpty());
}

} // namespace

namespace {

TEST_F(CopyFixture, DeletedFilesAndLostPathRootsAreCopiedAlongTheirRows)
{
    const QString image = fixturePath(QStringLiteral("ntfs-deleted.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "fixture ntfs-deleted.img not unpacked";
    ScannedImage s(image, true);
    for (const QString &root : {QStringLiteral("删除过的文件"), QStringLiteral("丢失路径的目录")}) {
        Node item = findTreePath(s.e.r, root);
        ASSERT_TRUE(item) << root.toStdString();
        item->setCheckState(Qt::Checked);
    }
    s.e.ui.folderAnswer = dest.path();
    ergodicAllItemCopy(s.e.r);
    QHash<QString, QString> sha;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted")))
        sha[row.path] = row.sha256;
    const struct { const char *copied, *manifest; } cases[] = {
        {"删除过的文件/docs/scan-2019.bin", "docs/scan-2019.bin"},
        {"删除过的文件/Quarterly Financial Summary.xlsx", "Quarterly Financial Summary.xlsx"},
        {"删除过的文件/archive/2020/q1/notes.txt", "archive/2020/q1/notes.txt"},
        {"删除过的文件/projects/old-site/img/banner.bin", "projects/old-site/img/banner.bin"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sha256OfFile(destPath() + QString::fromUtf8(c.copied)), sha.value(QString::fromUtf8(c.manifest))) << c.copied;
    // Orphans keep their folder structure under the lost-path root.
    const QStringList copied = filesUnder(dest.path());
    EXPECT_TRUE(std::any_of(copied.begin(), copied.end(), [](const QString &p) {
        return p.startsWith(QStringLiteral("丢失路径的目录/")) && p.endsWith(QStringLiteral("/sub/lost-c.txt"));
    }));
    EXPECT_EQ(s.e.r.copy.failedFiles, 0);
    EXPECT_EQ(s.e.r.copy.copiedFiles, copied.size());
}

} // namespace

namespace {

// A platform on which every folder lies on the disk being recovered.
struct SourceDiskPlatform : LinuxPlatform {
    using LinuxPlatform::LinuxPlatform;
    bool folderOnDisk(const QString &folder, int disk) override
    {
        asked << QStringLiteral("%1@%2").arg(folder).arg(disk);
        return true;
    }
    QStringList asked;
};

TEST_F(CopyFixture, DestinationOnTheRecoveredDiskIsRefused)
{
    REQUIRE_FIXTURE();
    ensureQtApp();
    SourceDiskPlatform platform({fixturePath(kImage)});
    RecordingUi ui;
    Recovery r(platform, ui);
    refreshDiskList(r);
    scanListRow(r, 0);
    ASSERT_TRUE(r.model->item(0, 0));
    r.model->item(0, 0)->setCheckState(Qt::Checked);
    ui.folderAnswer = dest.path();
    ergodicAllItemCopy(r);
    EXPECT_EQ(platform.asked, QStringList{destPath() + QStringLiteral("@%1").arg(r.scanDisk)});
    EXPECT_EQ(ui.notices.last(), QStringLiteral("请换个盘保存文件: 恢复的数据不能直接保存到原盘,请将数据保存到其它盘"));
    EXPECT_FALSE(ui.events.contains(QStringLiteral("showCopyProgress")));
    EXPECT_TRUE(filesUnder(dest.path()).isEmpty());
}

} // namespace
