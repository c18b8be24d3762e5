// velmo-cli on the quick-formatted card: `scan ROW --carve` lists the found files by type, a cut
// file says so, and `copy --carve` writes every whole file bit-exact, counting the cut one as failed.
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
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

} // namespace
