// The source disk is never written: every open is read-only, and no operation changes an image.
#include "RobustSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kImages[] = {"mbr.img", "gpt.img", "ntfs-tree.img", "ntfs-deleted.img", "ntfs-damaged.img",
                               "ntfs-reformatted.img"};

struct FileState {
    QString sha;
    qint64 mtimeNs = 0;
    qint64 size = 0;
};

FileState stateOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {contentDigest(path), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
}

void expectUnchanged(const FileState &before, const QString &path, const QString &what)
{
    const FileState after = stateOf(path);
    EXPECT_EQ(after.sha, before.sha) << qPrintable(what);
    EXPECT_EQ(after.mtimeNs, before.mtimeNs) << qPrintable(what);
    EXPECT_EQ(after.size, before.size) << qPrintable(what);
}

QString runCli(const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(binaryPath(QStringLiteral("velmo-cli")), args);
    p.waitForFinished(600000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(ReadOnly, DisksOpenReadOnlyAndCloseOnExec)
{
    TempDisk disk(QByteArray(8192, '\x5a'));
    ::chmod(QFile::encodeName(disk.path()).constData(), 0444);
    LinuxPlatform platform({disk.path()});
    const int fd = platform.openDisk(0);
    ASSERT_GE(fd, 0) << "a read-only image must open";
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    const char byte = 0;
    errno = 0;
    EXPECT_EQ(::write(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    platform.closeDisk(fd);
    ::chmod(QFile::encodeName(disk.path()).constData(), 0644);
}

// Every operation, on every fixture, on a 0444 copy: every disk handle is read-only and the image
// keeps its bytes and its modification time.
TEST(ReadOnly, EveryOperationLeavesTheImageUntouched)
{
    int tested = 0;
    for (const char *name : kImages) {
        FixtureCopy image(QString::fromLatin1(name), true);
        if (!image.ok())
            continue;
        ++tested;
        const FileState before = stateOf(image.path());
        QTemporaryDir dest;
        RobustEngine e({image.path()});
        runEveryOperation(e, dest.path(), false);
        EXPECT_GT(e.platform.opens, 0) << name;
        EXPECT_EQ(e.platform.writableOpens, 0) << name;
        expectUnchanged(before, image.path(), QString::fromLatin1(name));
    }
    if (tested == 0)
        GTEST_SKIP() << "no fixture images";
}

// The lost-partition search (a disk line) reads the whole disk and writes nothing.
TEST(ReadOnly, LostPartitionSearchLeavesTheImageUntouched)
{
    FixtureCopy image(QStringLiteral("lost.img"), true);
    if (!image.ok())
        GTEST_SKIP() << "lost.img missing";
    const FileState before = stateOf(image.path());
    QTemporaryDir dest;
    RobustEngine e({image.path()});
    runEveryOperation(e, dest.path(), true, 50);
    EXPECT_EQ(e.platform.writableOpens, 0);
    expectUnchanged(before, image.path(), QStringLiteral("lost.img"));
}

// The command-line program on a 0444 image: listing, scanning and copying work and change nothing.
TEST(ReadOnly, CliOnReadOnlyImage)
{
    if (!QFileInfo::exists(binaryPath(QStringLiteral("velmo-cli"))))
        GTEST_SKIP() << "velmo-cli not built";
    int tested = 0;
    for (const char *name : kImages) {
        FixtureCopy image(QString::fromLatin1(name), true);
        if (!image.ok())
            continue;
        ++tested;
        const FileState before = stateOf(image.path());
        const QStringList disk{QStringLiteral("--disk"), image.path()};
        int code = -1;
        const QStringList lines = runCli(disk + QStringList{QStringLiteral("list")}, &code).split(QLatin1Char('\n'),
                                                                                                 Qt::SkipEmptyParts);
        EXPECT_EQ(code, 0) << name;
        QTemporaryDir dest;
        for (const QString &line : lines) {
            if (!line.contains(QStringLiteral("\tdisk")))
                continue;
            const QString row = line.section(QLatin1Char('\t'), 0, 0);
            for (const QString &mode : {QString(), QStringLiteral("--deleted")}) {
                QStringList scan = disk + QStringList{QStringLiteral("scan"), row, QStringLiteral("--all")};
                if (!mode.isEmpty())
                    scan << mode;
                const QStringList tree = runCli(scan, &code).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                EXPECT_TRUE(code == 0 || code == 1) << name << " scan " << qPrintable(row);
                if (tree.isEmpty())
                    continue;
                const QString top = tree.first().section(QLatin1Char('\t'), 0, 0);
                QStringList copy = disk + QStringList{QStringLiteral("copy"), row, QStringLiteral("--pick"), top,
                                                      QStringLiteral("--to"), dest.path()};
                if (!mode.isEmpty())
                    copy << mode;
                runCli(copy, &code);
                EXPECT_TRUE(code == 0 || code == 1) << name << " copy " << qPrintable(row);
            }
        }
        expectUnchanged(before, image.path(), QString::fromLatin1(name));
    }
    if (tested == 0)
        GTEST_SKIP() << "no fixture images";
}
