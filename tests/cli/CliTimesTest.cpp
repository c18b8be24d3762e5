// Copied files and folders keep the source's modification and access times: velmo-cli copies a
// folder tree, and each copy's times are checked against The Sleuth Kit's body file of the volume.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct BodyTimes {
    qint64 accessed = 0;
    qint64 modified = 0;
};

// Live entries under /`folder` of `fls -r -m / -o START image`: path → times (seconds, UTC).
QHash<QString, BodyTimes> bodyFile(const QString &image, int start, const QString &folder)
{
    QProcess fls;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    fls.setProcessEnvironment(env);
    fls.start(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("/"),
                                      QStringLiteral("-o"), QString::number(start), image});
    fls.waitForFinished(60000);
    QHash<QString, BodyTimes> times;
    // MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime
    for (const QString &line : QString::fromUtf8(fls.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() != 11)
            continue;
        const QString name = f[1];
        if (!name.startsWith(QLatin1Char('/') + folder + QLatin1Char('/')) && name != QLatin1Char('/') + folder)
            continue;
        if (name.contains(QLatin1String(" ($FILE_NAME)")) || name.contains(QLatin1String("(deleted")) ||
            name.contains(QLatin1Char(':')))
            continue;
        times.insert(name.mid(1), BodyTimes{f[7].toLongLong(), f[8].toLongLong()});
    }
    return times;
}

struct TimesCase {
    const char *image;
    int start;       // the volume's first sector
    const char *row; // its list row
    const char *volume;
    const char *folder;
    // The body file leaves out exFAT's 10 ms increments (up to 1.99 s) that the copy keeps.
    int slack = 0;
};

class CliTimes : public ::testing::TestWithParam<TimesCase> {};

TEST_P(CliTimes, CopiesCarryTheSourceTimes)
{
    const TimesCase c = GetParam();
    const QString image = fixturePath(QString::fromUtf8(c.image));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << c.image << " not unpacked";
    const QString folder = QString::fromUtf8(c.folder);
    const QHash<QString, BodyTimes> expected = bodyFile(image, c.start, folder);
    // Some entries there have access times unlike their modification times (a swap shows).
    ASSERT_GE(expected.size(), 5) << "fls gave too few entries";

    QTemporaryDir dest;
    const CliResult run = runVelmoCli({QStringLiteral("--disk"), image, QStringLiteral("copy"), QString::fromUtf8(c.row),
                                       QStringLiteral("--pick"), QString::fromUtf8(c.volume) + QLatin1Char('/') + folder,
                                       QStringLiteral("--to"), dest.path()},
                                      {QStringLiteral("TZ=UTC")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // stat only: reading a copy or listing a folder could move its access time.
        struct stat st {};
        const QByteArray path = QFile::encodeName(dest.filePath(it.key()));
        ASSERT_EQ(::lstat(path.constData(), &st), 0) << it.key().toStdString();
        EXPECT_GE(qint64(st.st_mtime), it->modified) << it.key().toStdString();
        EXPECT_LE(qint64(st.st_mtime), it->modified + c.slack) << it.key().toStdString();
        EXPECT_EQ(qint64(st.st_atime), it->accessed) << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliTimes,
                         ::testing::Values(TimesCase{"ntfs-tree.img", 2048, "0", "目录树 128.00", "a"},
                                           TimesCase{"fat.img", 53248, "2", "FAT32VOL 3", "a"},
                                           TimesCase{"fat.img", 126976, "3", "EXFATVOL 1", "a", 1}));

} // namespace
