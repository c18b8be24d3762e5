// Disk paths that are not disks: each is named with its real reason (missing, empty, not a disk
// image), never taken for a lack of rights; the list of the good ones says which disk is which,
// and a partition that runs past the end of its image is marked.
#include "CliRunner.h"
#include "HostileVolume.h"
#include "RobustSupport.h"

#include "session/DiskList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct BadPaths {
    QTemporaryDir dir;
    QString missing, empty, text, tiny;
    BadPaths()
    {
        missing = dir.filePath(QStringLiteral("no-such.img"));
        empty = dir.filePath(QStringLiteral("empty.img"));
        text = dir.filePath(QStringLiteral("notes.txt"));
        tiny = dir.filePath(QStringLiteral("tiny.img"));
        write(empty, {});
        QByteArray notes;
        while (notes.size() < 4096)
            notes += "A line of notes, not a disk.\n";
        write(text, notes);
        write(tiny, QByteArray(100, '\0'));
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
};

QByteArray goodDisk() { return hostileDisk({}, {}); }

} // namespace

TEST(BadDiskPaths, EachBadPathIsNamedWithItsReasonAndTheGoodOnesAreListed)
{
    BadPaths bad;
    TempDisk good(goodDisk());
    TestEngine e({good.path(), bad.missing, bad.empty, bad.text, bad.tiny, good.path()});
    refreshDiskList(e.r);
    ASSERT_EQ(e.ui.notices.size(), 1);
    const QString notice = e.ui.notices[0];
    const struct {
        int disk;
        QString path, reason;
    } expected[] = {
        {1, bad.missing, QStringLiteral("文件不存在")},
        {2, bad.empty, QStringLiteral("空文件")},
        {3, bad.text, QStringLiteral("不是磁盘映像")},
        {4, bad.tiny, QStringLiteral("不是磁盘映像")},
    };
    for (const auto &x : expected) {
        const QString line = notice.section(QLatin1Char('\n'), x.disk, x.disk);
        EXPECT_TRUE(line.startsWith(QStringLiteral("磁盘%1 %2: ").arg(x.disk).arg(x.path))) << qPrintable(notice);
        EXPECT_TRUE(line.contains(x.reason)) << qPrintable(line);
    }
    EXPECT_FALSE(e.ui.events.contains(QStringLiteral("showPermissionNotice")));
    QList<int> listed;
    for (const ListLine &line : e.r.session.listLines)
        if (line.partitionIndex < 0)
            listed << line.disk;
    EXPECT_EQ(listed, (QList<int>{0, 5}));
}

// Only bad paths: no permission message, the status names them.
TEST(BadDiskPaths, NothingReadableForOtherReasonsIsNotCalledALackOfRights)
{
    BadPaths bad;
    TestEngine e({bad.missing, bad.empty});
    refreshDiskList(e.r);
    EXPECT_TRUE(e.r.session.listLines.isEmpty());
    EXPECT_FALSE(e.ui.events.contains(QStringLiteral("showPermissionNotice")));
    ASSERT_FALSE(e.ui.statusTexts.isEmpty());
    EXPECT_TRUE(e.ui.statusTexts.last().contains(bad.missing)) << qPrintable(e.ui.statusTexts.last());
    EXPECT_FALSE(e.ui.statusTexts.last().contains(QStringLiteral("权限"))) << qPrintable(e.ui.statusTexts.last());
}

// An image cut inside its partition: the partition is listed, marked, and named in the notice.
TEST(BadDiskPaths, APartitionPastTheImageEndIsMarked)
{
    TempDisk cut(goodDisk().left(8 << 20));
    TestEngine e({cut.path()});
    refreshDiskList(e.r);
    ASSERT_EQ(e.r.session.listLines.size(), 2);
    EXPECT_TRUE(e.r.session.listLines[0].text.contains(QStringLiteral("分区超出镜像末尾"))) << qPrintable(e.r.session.listLines[0].text);
    EXPECT_TRUE(e.r.session.listLines[0].text.endsWith(QStringLiteral("-30000")));
    ASSERT_EQ(e.ui.notices.size(), 1);
    EXPECT_TRUE(e.ui.notices[0].contains(cut.path())) << qPrintable(e.ui.notices[0]);

    TempDisk whole(goodDisk());
    TestEngine sound({whole.path()});
    refreshDiskList(sound.r);
    EXPECT_FALSE(sound.r.session.listLines[0].text.contains(QStringLiteral("超出"))) << qPrintable(sound.r.session.listLines[0].text);
    EXPECT_TRUE(sound.ui.notices.isEmpty());
}

// velmo-cli: a bad --disk path ends with status 1 and a message naming the path and why.
TEST(BadDiskPaths, CliFailsNamingThePathAndTheReason)
{
    BadPaths bad;
    TempDisk good(goodDisk());
    const struct {
        QString path;
        const char *reason;
    } cases[] = {
        {bad.missing, "No such file"},
        {bad.empty, "empty file"},
        {bad.text, "not a disk image"},
        {bad.dir.path(), "is a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const CliResult run = runVelmoCli({QStringLiteral("--disk"), good.path(), QStringLiteral("--disk"), c.path,
                                           QStringLiteral("list")});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot open disk 1 (%1): ").arg(c.path))) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.reason))) << qPrintable(run.err);
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Through VELMO_DISKS: the good disk is listed, the bad one named with its reason.
    const CliResult env = runVelmoCli({QStringLiteral("list")},
                                      {QStringLiteral("VELMO_DISKS=") + bad.missing + QLatin1Char(':') + good.path()});
    EXPECT_EQ(env.status, 0);
    EXPECT_TRUE(env.out.contains(QStringLiteral("物理盘1 "))) << qPrintable(env.out);
    EXPECT_TRUE(env.err.contains(bad.missing + QStringLiteral(": 文件不存在"))) << qPrintable(env.err);
    const CliResult none = runVelmoCli({QStringLiteral("list")}, {QStringLiteral("VELMO_DISKS=") + bad.missing});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(bad.missing)) << qPrintable(none.err);
    EXPECT_FALSE(none.err.contains(QStringLiteral("run as root"))) << qPrintable(none.err);
}
