// velmo-cli copy on volumes written by the ntfs-3g mount: compressed files, a file whose
// initialized size is below its size and hard links come out as the mount read them back; links,
// placeholders and names Linux cannot hold.
#include "CliRunner.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(&f);
    return sha.result().toHex();
}

// Copies `picks` (tree paths under row 0) of `image` and checks every manifest file under them.
void expectCopyMatchesManifest(const QString &image, const QString &manifest, const QString &volume,
                               const QStringList &picks, int expectedFiles)
{
    if (!QFileInfo::exists(fixturePath(image)))
        GTEST_SKIP() << "fixture " << image.toStdString() << " not unpacked";
    QTemporaryDir dest;
    QStringList args{QStringLiteral("--disk"), fixturePath(image), QStringLiteral("copy"), QStringLiteral("0"),
                     QStringLiteral("--pick")};
    for (const QString &p : picks)
        args << volume + QLatin1Char('/') + p;
    args << QStringLiteral("--to") << dest.path();
    const CliResult run = runVelmoCli(args);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral(" 0 failed"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral(", 0 bytes unreadable\n"))) << run.out.toStdString();
    int checked = 0;
    for (const ManifestRow &row : readManifest(manifest)) {
        if (row.kind != QLatin1String("file") || row.state != QLatin1String("live"))
            continue;
        bool picked = false;
        for (const QString &p : picks)
            picked = picked || row.path == p || row.path.startsWith(p + QLatin1Char('/'));
        if (!picked)
            continue;
        SCOPED_TRACE(row.path.toStdString());
        const QString out = dest.filePath(row.path);
        EXPECT_EQ(QFileInfo(out).size(), row.size);
        EXPECT_EQ(sha256Of(out), row.sha256.toLatin1());
        ++checked;
    }
    EXPECT_EQ(checked, expectedFiles);
}

TEST(CliRealNtfsCopy, CompressedFilesComeOutAsTheMountReadThem)
{
    // Compressed files (stored, compressed and sparse units), the resident one in
    // the compressed folder and the same text stored plainly.
    expectCopyMatchesManifest(QStringLiteral("ntfs-compressed.img"), QStringLiteral("ntfs-compressed"),
                              QStringLiteral("压缩卷 40.00M"),
                              {QStringLiteral("压缩"), QStringLiteral("plain-same-text.txt")}, 9);
}

// init/stale.bin: bytes past the initialized size are zeros whatever its clusters hold; the three
// names of one record in three folders each come out under the name their folder gives it.
TEST(CliRealNtfsCopy, InitializedSizeAndHardLinkNames)
{
    expectCopyMatchesManifest(QStringLiteral("ntfs-shapes.img"), QStringLiteral("ntfs-shapes"),
                              QStringLiteral("形状 32.00MB"),
                              {QStringLiteral("init"), QStringLiteral("报告"), QStringLiteral("备份"), QStringLiteral("共享")}, 5);
}

// velmo-cli copy of folders of ntfs-shapes.img into `to`.
CliResult copyFromShapes(const QStringList &folders, const QString &to)
{
    QStringList args{QStringLiteral("--disk"), fixturePath(QStringLiteral("ntfs-shapes.img")), QStringLiteral("copy"),
                     QStringLiteral("0"), QStringLiteral("--pick")};
    for (const QString &folder : folders)
        args << QStringLiteral("形状 32.00MB/") + folder;
    return runVelmoCli(args << QStringLiteral("--to") << to);
}

// Links are written as symbolic links to their stored targets, never followed; reparse points
// whose contents are elsewhere are counted failed, not written as empty files.
TEST(CliRealNtfsCopy, LinksBecomeSymbolicLinksAndPlaceholdersFail)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("ntfs-shapes.img"))))
        GTEST_SKIP() << "fixture ntfs-shapes.img not unpacked";
    QTemporaryDir dest;
    const CliResult run = copyFromShapes({QStringLiteral("links"), QStringLiteral("placeholders")}, dest.path());
    EXPECT_EQ(run.status, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("written 4 files, 0 bytes, 2 failed"))) << run.out.toStdString();
    const struct {
        const char *path, *target;
    } links[] = {
        {"links/interix-link", "../报告/年度报告.bin"},
        {"links/win-relative", "../报告/年度报告.bin"},
        {"links/win-absolute", "C:/Users/lin/Documents/计划.docx"},
        {"links/junction", "D:/备份/2024"},
    };
    for (const auto &link : links) {
        const QByteArray path = QFile::encodeName(dest.filePath(QString::fromUtf8(link.path)));
        char target[512] = {};
        const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        EXPECT_EQ(QByteArray(target, n > 0 ? int(n) : 0), QByteArray(link.target)) << link.path;
    }
    for (const char *placeholder : {"placeholders/dedup.bin", "placeholders/cloud.bin"})
        EXPECT_FALSE(QFileInfo(dest.filePath(QString::fromUtf8(placeholder))).exists()) << placeholder;
}

// A name longer than Linux allows and one with a lone surrogate are written under names the
// destination holds, counted as renamed and listed in velmo-renamed.txt with their disk paths.
TEST(CliRealNtfsCopy, NamesTheDestinationCannotHoldAreRenamedAndListed)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("ntfs-shapes.img"))))
        GTEST_SKIP() << "fixture ntfs-shapes.img not unpacked";
    QTemporaryDir dest;
    const CliResult run = copyFromShapes({QStringLiteral("长文件名"), QStringLiteral("孤代理")}, dest.path());
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("written 2 files, 1555 bytes, 0 failed, 0 skipped (already there), 2 renamed"))) << run.out.toStdString();
    QHash<QString, QByteArray> sums;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-shapes")))
        sums.insert(row.path, row.sha256.toLatin1());

    QFile list(dest.filePath(QStringLiteral("velmo-renamed.txt")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    int listed = 0;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> paths = line.split('\t');
        ASSERT_EQ(paths.size(), 2) << line.toStdString();
        const QString written = QString::fromUtf8(paths[1]);
        SCOPED_TRACE(written.toStdString());
        EXPECT_LE(QFile::encodeName(written.section(QLatin1Char('/'), -1)).size(), 255);
        // the list escapes a lone surrogate; the manifest shows it as U+FFFD
        QString original = QString::fromUtf8(paths[0]);
        original.replace(QStringLiteral("\\ud800"), QString(QChar(0xFFFD)));
        EXPECT_TRUE(sums.contains(original)) << paths[0].toStdString();
        EXPECT_EQ(sha256Of(dest.filePath(written)), sums.value(original));
        ++listed;
    }
    EXPECT_EQ(listed, 2);
}

} // namespace
