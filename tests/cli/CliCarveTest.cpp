// velmo-cli on the quick-formatted card: `scan ROW --carve` lists the found files by type, a cut
// file says so, and `copy --carve` writes every whole file bit-exact, counting the cut one as failed.
#include "CarveBytes.h"
#include "CliRunner.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <set>

namespace {

struct CliRun {
    int status = -1;
    QStringList lines;
};

CliRun runCli(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(binaryPath(QStringLiteral("velmo-cli")),
            QStringList{QStringLiteral("--disk"), fixturePath(QStringLiteral("carve-card.img"))} + args);
    p.waitForFinished(120000);
    CliRun run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

struct Expected {
    QString row;    // tree path of the file's row
    QString sha256;
    bool whole;
};

std::vector<Expected> expectedRows()
{
    std::vector<Expected> out;
    QFile f(fixturePath(QStringLiteral("carve-card.manifest.tsv")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QTextStream in(&f);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        if (c.size() == 6 && c[4].toLongLong() >= 0)
            out.push_back({QStringLiteral("按文件类型找到的文件/%1/f%2.%3").arg(c[1].toUpper(), c[4], c[1]), c[3],
                           c[5] == QLatin1String("1")});
    }
    return out;
}

TEST(CliCarve, ScanListsFilesByTypeAndMarksTheCutOne)
{
    const CliRun run = runCli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--carve")});
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_EQ(run.lines.first().section(QLatin1Char('\t'), 0, 0), QStringLiteral("按文件类型找到的文件"));
    QMap<QString, QString> markOf;
    for (const QString &line : run.lines)
        markOf[line.section(QLatin1Char('\t'), 0, 0)] = line.section(QLatin1Char('\t'), 3, 3);
    for (const Expected &e : expectedRows()) {
        SCOPED_TRACE(e.row.toStdString());
        ASSERT_TRUE(markOf.contains(e.row));
        EXPECT_EQ(markOf[e.row], e.whole ? QString() : QStringLiteral("部分"));
    }
}

TEST(CliCarve, CopyWritesEveryWholeFileBitExactAndCountsTheCutOneAsFailed)
{
    QTemporaryDir to;
    const CliRun run = runCli({QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--carve"), QStringLiteral("--pick"),
                               QStringLiteral("按文件类型找到的文件"), QStringLiteral("--to"), to.path()});
    EXPECT_EQ(run.status, 1) << "a cut file was copied: the copy is not complete";
    ASSERT_FALSE(run.lines.isEmpty());
    std::set<QString> written;
    for (QDirIterator it(to.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        const QString rel = QDir(to.path()).relativeFilePath(f.fileName());
        written.insert(rel + QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    int whole = 0, cut = 0;
    for (const Expected &e : expectedRows()) {
        if (e.whole) {
            ++whole;
            EXPECT_TRUE(written.count(e.row + QLatin1Char(' ') + e.sha256)) << e.row.toStdString();
        } else {
            ++cut;
        }
    }
    EXPECT_EQ(run.lines.last(), QStringLiteral("written %1 files, %2 bytes, %3 failed, 0 skipped (already there), "
                                               "0 renamed, 0 bytes unreadable")
                                    .arg(whole)
                                    .arg(run.lines.last().section(QLatin1Char(' '), 3, 3))
                                    .arg(cut));
}

TEST(CliCarve, SizeCountsThePickedFoundFiles)
{
    const CliRun run = runCli({QStringLiteral("size"), QStringLiteral("0"), QStringLiteral("--carve"), QStringLiteral("--pick"),
                               QStringLiteral("按文件类型找到的文件/PDF")});
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.lines.last().endsWith(QStringLiteral("文件个数:2"))) << run.lines.last().toStdString();
}

// A crafted card: an MP4 whose 64-bit mdat size, added without a check, points back before the
// file, then a sound GIF. The scan ends with the MP4 once, as cut, and the GIF whole; the copy
// writes no more than the disk holds.
TEST(CliCarve, WrappingSizeEndsTheScanAndTheCopyStaysWithinTheDisk)
{
    QTemporaryDir dir;
    QByteArray disk(64 * 1024, '\0');
    putIsoMediaStart(disk, 512, 0 - uint64_t(528));
    disk.replace(64 * 512, tinyGif().size(), tinyGif());
    const QString image = dir.filePath(QStringLiteral("crafted.img"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(disk) == disk.size());
    f.close();

    const CliResult scan = runVelmoCli({QStringLiteral("--disk"), image, QStringLiteral("scan"), QStringLiteral("0"),
                                        QStringLiteral("--carve")});
    ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
    const QStringList rows = scan.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(rows.filter(QStringLiteral("/f1.mp4\t")).size(), 1) << scan.out.toStdString();
    EXPECT_TRUE(rows.filter(QStringLiteral("/f1.mp4\t")).value(0).endsWith(QStringLiteral("部分")));
    EXPECT_EQ(rows.filter(QStringLiteral("按文件类型找到的文件/GIF/f64.gif\t")).size(), 1) << scan.out.toStdString();

    const QString to = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(to));
    const CliResult copy = runVelmoCli({QStringLiteral("--disk"), image, QStringLiteral("copy"), QStringLiteral("0"),
                                        QStringLiteral("--carve"), QStringLiteral("--pick"),
                                        QStringLiteral("按文件类型找到的文件"), QStringLiteral("--to"), to});
    EXPECT_EQ(copy.status, 1) << "the cut MP4 is a failed file";
    qint64 written = 0;
    for (QDirIterator it(to, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        written += QFileInfo(it.next()).size();
    EXPECT_GT(written, 0);
    EXPECT_LE(written, disk.size());
}

} // namespace
