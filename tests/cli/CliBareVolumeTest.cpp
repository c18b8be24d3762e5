// Disks that are one bare volume (partition images, superfloppies): listed as that volume beside
// the disk line, scanned and copied like the same volume inside a partitioned disk.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The sectors [start, start + count) of mbr.img as a file of their own (sparse: zeros skipped).
QString cutVolume(const QTemporaryDir &dir, const QString &name, qint64 start, qint64 count)
{
    QFile in(fixturePath(QStringLiteral("mbr.img")));
    QFile out(dir.filePath(name));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) || !in.seek(start * 512))
        return {};
    const QByteArray zeros(65536, '\0');
    for (qint64 done = 0; done < count * 512; done += zeros.size()) {
        const QByteArray block = in.read(qMin<qint64>(zeros.size(), count * 512 - done));
        if (block != zeros.left(block.size()) && (!out.seek(done) || out.write(block) != block.size()))
            return {};
    }
    out.resize(count * 512);
    return out.fileName();
}

QString treeOf(const QString &disk, const QString &row)
{
    const CliResult run = runVelmoCli({QStringLiteral("--disk"), disk, QStringLiteral("scan"), row, QStringLiteral("--all")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return run.out;
}

} // namespace

TEST(CliBareVolume, EachFileSystemListsAsAVolumeAndScansLikeItsPartition)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("mbr.img"))))
        GTEST_SKIP() << "fixture mbr.img is not there";
    QTemporaryDir dir;
    const struct {
        const char *name;
        qint64 start, count;
        const char *mbrRow;  // the same volume's row in mbr.img's list
        const char *line;    // its partition line begins so
    } cases[] = {
        {"ntfs.img", 2048, 81920, "0", "disk0:    资料盘 40.00MB "},
        {"fat32.img", 169984, 98304, "2", "disk0:    FATDATA 48.00MB "},
        {"exfat.img", 270336, 40960, "3", "disk0:    EXDATA 20.00MB "},
        {"fat16.img", 311296, 16384, nullptr, "disk0:    P3SMALL 8.00MB "}, // 8 MiB: listed all the same
    };
    const QString mbr = fixturePath(QStringLiteral("mbr.img"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString disk = cutVolume(dir, QLatin1String(c.name), c.start, c.count);
        ASSERT_FALSE(disk.isEmpty());
        const CliResult list = runVelmoCli({QStringLiteral("--disk"), disk, QStringLiteral("list")});
        ASSERT_EQ(list.status, 0) << list.err.toStdString();
        const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << list.out.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0\t") + QString::fromUtf8(c.line))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("-%1").arg(c.count)));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\t物理盘0 ")));
        const QString tree = treeOf(disk, QStringLiteral("0"));
        EXPECT_GT(tree.count(QLatin1Char('\n')), 0);
        if (c.mbrRow) {
            EXPECT_EQ(tree, treeOf(mbr, QLatin1String(c.mbrRow)));
        }
    }
}

TEST(CliBareVolume, CopiesTheSameBytesAsFromThePartition)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("mbr.img"))))
        GTEST_SKIP() << "fixture mbr.img is not there";
    QTemporaryDir dir, fromBare, fromPartition;
    const QString disk = cutVolume(dir, QStringLiteral("ntfs.img"), 2048, 81920);
    ASSERT_FALSE(disk.isEmpty());
    const QString pick = QStringLiteral("资料盘 40.00M/data");
    const CliResult bare = runVelmoCli({QStringLiteral("--disk"), disk, QStringLiteral("copy"), QStringLiteral("0"),
                                        QStringLiteral("--pick"), pick, QStringLiteral("--to"), fromBare.path()});
    ASSERT_EQ(bare.status, 0) << bare.err.toStdString();
    const CliResult part = runVelmoCli({QStringLiteral("--disk"), fixturePath(QStringLiteral("mbr.img")),
                                        QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), pick,
                                        QStringLiteral("--to"), fromPartition.path()});
    ASSERT_EQ(part.status, 0);
    for (const char *file : {"data/blob.bin", "data/small.bin"}) {
        const QString a = sha256OfFile(fromBare.filePath(QLatin1String(file)));
        EXPECT_FALSE(a.isEmpty()) << file;
        EXPECT_EQ(a, sha256OfFile(fromPartition.filePath(QLatin1String(file)))) << file;
    }
}
