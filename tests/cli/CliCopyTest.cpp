// velmo-cli size and copy, run as a user would: exit status, summary line, a write failure in
// a child whose file size limit is small, and bad usage.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("ntfs-tree.img");
const QString kVolume = QStringLiteral("目录树 128.00");

struct CliRun {
    int status = -1;
    QString out, err;
};

// velmo-cli over the fixture; `prefix` runs it through another program (e.g. prlimit).
CliRun velmo(const QStringList &args, const QStringList &prefix = {})
{
    QStringList all = prefix;
    all << binaryPath(QStringLiteral("velmo-cli")) << QStringLiteral("--disk") << fixturePath(kImage);
    all += args;
    QProcess p;
    p.start(all.takeFirst(), all);
    p.waitForFinished(120000);
    CliRun run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QString pick(const QString &path) { return kVolume + QLatin1Char('/') + path; }

struct CliCopy : ::testing::Test {
    QTemporaryDir dest;
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "fixture ntfs-tree.img not unpacked";
    }
};

TEST_F(CliCopy, CopyWritesThePickedPathsAndPrintsTheSummary)
{
    const CliRun run = velmo({QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), pick(QStringLiteral("a")),
                           pick(QStringLiteral("sparse.bin")), QStringLiteral("--to"), dest.path()});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("written 7 files, %1 bytes, 0 failed").arg(23043 + 8 * 1048576)))
        << run.out.toStdString();
    EXPECT_EQ(QFileInfo(dest.filePath(QStringLiteral("a/b/c/d/e/f/最深.bin"))).size(), 3000);
    EXPECT_EQ(QFileInfo(dest.filePath(QStringLiteral("sparse.bin"))).size(), 8 * 1048576);
}

TEST_F(CliCopy, WriteFailureIsCountedAndExitsOne)
{
    // The 10 MiB file cannot be written past 1 MB; the smaller file is written.
    const CliRun run = velmo({QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"),
                           pick(QStringLiteral("media/large-10MiB.bin")), pick(QStringLiteral("README.txt")),
                           QStringLiteral("--to"), dest.path()},
                          {QStringLiteral("prlimit"), QStringLiteral("--fsize=1000000")});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("written 1 files,"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral(" 1 failed"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("复制数据未完成"))) << run.out.toStdString();
}

TEST_F(CliCopy, JsonReportsTheResultOfAFullAndAFailedCopy)
{
    const QStringList full{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), pick(QStringLiteral("a")),
                           QStringLiteral("--to"), dest.path(), QStringLiteral("--json")};
    CliRun run = velmo(full);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("written")).toInt(), 6) << run.out.toStdString();
    EXPECT_EQ(o.value(QStringLiteral("bytes")).toDouble(), 23043);
    EXPECT_EQ(o.value(QStringLiteral("failed")).toInt(), 0);
    EXPECT_FALSE(o.value(QStringLiteral("cancelled")).toBool());
    EXPECT_TRUE(o.value(QStringLiteral("complete")).toBool());

    QTemporaryDir other;
    run = velmo({QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), pick(QStringLiteral("media/large-10MiB.bin")),
                 QStringLiteral("--to"), other.path(), QStringLiteral("--json")},
                {QStringLiteral("prlimit"), QStringLiteral("--fsize=1000000")});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("failed")).toInt(), 1) << run.out.toStdString();
    EXPECT_FALSE(o.value(QStringLiteral("complete")).toBool());
}

TEST_F(CliCopy, SizePrintsTheFinalStatusText)
{
    const CliRun run = velmo({QStringLiteral("size"), QStringLiteral("0"), QStringLiteral("--pick"), pick(QStringLiteral("a"))});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("计算完毕,选中的文件大小：22.50KB 文件个数:12\n"));
}

TEST_F(CliCopy, BadPicksAndUsage)
{
    struct Case { QStringList args; int status; };
    const Case cases[] = {
        {{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), pick(QStringLiteral("a"))}, 2},
        {{QStringLiteral("size"), QStringLiteral("0")}, 2},
        {{QStringLiteral("size"), QStringLiteral("0"), QStringLiteral("--pick"), pick(QStringLiteral("no such"))}, 1},
        {{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), pick(QStringLiteral("a")),
          QStringLiteral("--to"), dest.filePath(QStringLiteral("missing"))}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(velmo(c.args).status, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QDir(dest.path()).isEmpty());
}

} // namespace
