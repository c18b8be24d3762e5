// velmo-cli image on ntfs-tree.img, and recovery from an image with its mapfile: a partial image
// (stopped after the metadata pass) lists the same tree as the disk, and a copy from it counts
// the bytes that were never rescued instead of writing zeros that look real.
#include "CliRunner.h"
#include "ImagingSupport.h"
#include "TestSupport.h"

#include "platform/images/RescueMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString kFixture = QStringLiteral("ntfs-tree.img");
const QString kFragmented = QStringLiteral("目录树 128.00/fragmented.bin"); // 393216 bytes
constexpr uint64_t kDiskBytes = 136314880;

struct CliImaging : ::testing::Test {
    void SetUp() override
    {
        // The Qt application object is set up before any Qt call, and the test is skipped rather
        // than failed when the ntfs-tree fixture has not been unpacked.
        ensureQtApp();
        if (!QFileInfo::exists(fixturePath(kFixture)))
            GTEST_SKIP() << "fixture missing";
        ASSERT_TRUE(dir.isValid());
    }
    CliResult cli(const QString &disk, QStringList args)
    {
        // Prepending the disk first and then the flag leaves the arguments as "--disk DISK
        // args...", so every call names the disk before the command.
        args.prepend(disk);
        args.prepend(QStringLiteral("--disk"));
        return runVelmoCli(args);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// `scan --all` lines whose MARK is the never-read mark, and the text with those marks taken out.
QStringList unreadLines(const QString &scan)
{
    // Only the first column (the path) of each marked line is kept, so callers can compare plain
    // path lists.
    QStringList marked;
    // The fourth tab-separated column is section 3; a line with fewer columns yields an empty
    // section and is never counted.
    for (const QString &line : scan.split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('\t'), 3, 3) == QStringLiteral("缺"))
            marked << line.section(QLatin1Char('\t'), 0, 0);
    return marked;
}
// The mark fills its column alone, so replacing tab-mark-tab with two tabs leaves the column
// layout intact and lets a partial image's scan be compared line for line with the disk's.
QString withoutUnreadMarks(QString scan) { return scan.replace(QStringLiteral("\t缺\t"), QStringLiteral("\t\t")); }

} // namespace

TEST_F(CliImaging, ImagesTheDiskIntoASparseCopyAndAGoOnReadsNothing)
{
    const QString image = path(QStringLiteral("disk.img"));
    // Row 1 of the list is imaged into a fresh file in the temporary directory; its map is written
    // next to it as disk.img.map.
    const CliResult run = cli(fixturePath(kFixture), {QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--to"), image});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The whole disk, 136314880 bytes, must be rescued with none unreadable; only the start of the
    // line is checked.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("imaged %1 bytes: %1 rescued, 0 unreadable, ").arg(kDiskBytes)))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("pass 1 (metadata)")));
    // The image must equal the fixture byte for byte.
    EXPECT_TRUE(readWholeFile(image) == readWholeFile(fixturePath(kFixture)));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(image).constData(), &st), 0);
    // st_blocks counts 512-byte units actually allocated, so the image must occupy less than a
    // quarter of 136314880 bytes, that is, under 34078720 bytes on disk.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, kDiskBytes / 4);
    RescueMap map;
    QString error;
    // The map is loaded against the disk size; every byte must carry the finished status, and so
    // must the map's current status.
    ASSERT_TRUE(loadRescueMap(image + QStringLiteral(".map"), kDiskBytes, map, error)) << error.toStdString();
    EXPECT_EQ(map.bytesWith(rescue::kFinished), kDiskBytes);
    EXPECT_EQ(map.currentStatus, rescue::kFinished);

    // Retry passes have nothing to do on a disk without bad sectors.
    const CliResult again = cli(fixturePath(kFixture), {QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--to"), image,
                                                        QStringLiteral("--retries"), QStringLiteral("2")});
    EXPECT_EQ(again.status, 0);
    // The ending " 0 unreadable, 0 reads" proves the second run with two retry passes read nothing
    // from the source.
    EXPECT_TRUE(again.out.trimmed().endsWith(QStringLiteral(" 0 unreadable, 0 reads"))) << again.out.toStdString();

    // A finished image with its map reads as the disk did.
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    // The disk given to the CLI here is the image itself, so the copy goes through the image and
    // its map.
    const CliResult copy = cli(image, {QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), kFragmented,
                                       QStringLiteral("--to"), out});
    EXPECT_EQ(copy.status, 0) << copy.err.toStdString();
    EXPECT_EQ(sha256OfFile(out + QStringLiteral("/fragmented.bin")),
              QStringLiteral("ae407490fd64ea9bb5edc0e13b3f3445bf119d53100de82f7d1e8f2bfd82e215"));
}

// Each case pairs the exit status with a phrase expected in stderr: status 1 for refused targets,
// 2 for usage errors.
TEST_F(CliImaging, RefusesAnImageWithoutItsMapTheSourceItselfAndBadUsage)
{
    // A file with content but no map stands for an image the CLI must not overwrite.
    const QString lone = path(QStringLiteral("lone.img"));
    QFile f(lone);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    const struct {
        QStringList args;
        int status;
        const char *says;
    } kCases[] = {
        {{QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--to"), lone}, 1, "not overwritten"},
        {{QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--to"), fixturePath(kFixture)}, 1,
         "is the disk being imaged"},
        {{QStringLiteral("image"), QStringLiteral("1")}, 2, "needs --to FILE"},
        {{QStringLiteral("image"), QStringLiteral("9"), QStringLiteral("--to"), path(QStringLiteral("x.img"))}, 2, "no list row 9"},
        {{QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--deleted"), QStringLiteral("--to"),
          path(QStringLiteral("x.img"))}, 2, "does not take --deleted"},
        {{QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--to"), path(QStringLiteral("x.img")),
          QStringLiteral("--retries"), QStringLiteral("two")}, 2, "--retries takes a number of passes from 0 to 100"},
        {{QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--to"), path(QStringLiteral("x.img")),
          QStringLiteral("--retries"), QStringLiteral("-1")}, 2, "--retries takes"},
        {{QStringLiteral("image"), QStringLiteral("1"), QStringLiteral("--to"), path(QStringLiteral("x.img")),
          QStringLiteral("--retries"), QStringLiteral("101")}, 2, "--retries takes"},
        {{QStringLiteral("scan"), QStringLiteral("1"), QStringLiteral("--retries"), QStringLiteral("2")}, 2,
         "--retries is for image only"},
    };
    // All cases run against the fixture, and none of them may create x.img.
    for (const auto &c : kCases) {
        const CliResult run = cli(fixturePath(kFixture), c.args);
        EXPECT_EQ(run.status, c.status) << c.says;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    }
    // The refused target keeps its bytes and gets no map beside it.
    EXPECT_EQ(readWholeFile(lone), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(lone + QStringLiteral(".map")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.img"))));
}

TEST_F(CliImaging, APartialImageListsTheWholeTreeAndItsCopyCountsWhatWasNeverRead)
{
    // Imaged from the failing disk until the metadata pass ended.
    FailingFixtureDisk disk(kFixture);
    // Offset 2048*512 + 21028*4096 is 87179264 bytes; 8192 bytes from there are made to fail.
    disk.platform.failRange(2048 * 512 + 21028ull * 4096, 8192); // two clusters of fragmented.bin
    const QString partial = path(QStringLiteral("partial.img"));
    ImagingJob job = disk.job(partial);
    // The callback returns true while the pass is the metadata pass; the assertions below expect
    // that to end the run as Stopped.
    job.progress = [](const ImagingStatus &s) { return s.pass == ImagingPass::Metadata; };
    const ImagingResult stopped = runImaging(job);
    ASSERT_EQ(stopped.outcome, ImagingResult::Outcome::Stopped);
    // Under a tenth of the disk, 13631488 bytes, may be rescued at that point.
    ASSERT_LT(stopped.status.rescued, kDiskBytes / 10);

    const QStringList scanAll{QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--all")};
    const CliResult fromDisk = cli(fixturePath(kFixture), scanAll);
    const CliResult fromPartial = cli(partial, scanAll);
    ASSERT_EQ(fromDisk.status, 0);
    EXPECT_EQ(fromPartial.status, 0) << fromPartial.err.toStdString();
    // The disk scan must be large, over 1500 lines, for the tree comparison to mean much.
    EXPECT_GT(fromDisk.out.count(QLatin1Char('\n')), 1500);
    // The whole tree, and every file whose data the metadata pass did not read is marked.
    EXPECT_EQ(withoutUnreadMarks(fromPartial.out), fromDisk.out);
    EXPECT_TRUE(unreadLines(fromDisk.out).isEmpty());
    const QStringList marked = unreadLines(fromPartial.out);
    EXPECT_TRUE(marked.contains(kFragmented)) << marked.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(marked.size(), 10);

    const QStringList copyArgs{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"), kFragmented,
                               QStringLiteral("--to")};
    const QString out = path(QStringLiteral("partial-out"));
    QDir().mkpath(out);
    // No byte of fragmented.bin was rescued yet, so all 393216 bytes are reported unreadable and
    // the status is 1.
    const CliResult copy = cli(partial, copyArgs + QStringList{out});
    EXPECT_EQ(copy.status, 1);
    EXPECT_TRUE(copy.out.trimmed().endsWith(QStringLiteral("393216 bytes unreadable"))) << copy.out.toStdString();
    EXPECT_TRUE(copy.err.contains(QStringLiteral("unreadable: "))) << copy.err.toStdString();

    // Finished by the next run: only the two bad clusters stay unreadable.
    job.progress = {};
    const ImagingResult finished = runImaging(job);
    ASSERT_EQ(finished.outcome, ImagingResult::Outcome::Finished);
    // Only the two failed 4096-byte clusters remain unreadable: 8192 bytes.
    EXPECT_EQ(finished.unreadable(), 8192u);
    const QString out2 = path(QStringLiteral("finished-out"));
    QDir().mkpath(out2);
    const CliResult copy2 = cli(partial, copyArgs + QStringList{out2});
    EXPECT_EQ(copy2.status, 1);
    EXPECT_TRUE(copy2.out.trimmed().endsWith(QStringLiteral(" 8192 bytes unreadable"))) << copy2.out.toStdString();
    // Only the file holding the two bad clusters is still marked.
    EXPECT_EQ(unreadLines(cli(partial, scanAll).out), QStringList{kFragmented});
}

// mbr.img (NTFS, FAT and exFAT, one in an extended partition) and fat.img (FAT12, FAT16, FAT32
// and exFAT trees). Stopped after the metadata pass, the image lists every volume's whole tree.
TEST_F(CliImaging, APartialImageOfFatExfatAndExtendedPartitionsListsEveryTree)
{
    // GTEST_SKIP returns from the whole test, so a missing mbr.img also leaves fat.img untested.
    for (const QString &name : {QStringLiteral("mbr.img"), QStringLiteral("fat.img")}) {
        const QString source = fixturePath(name);
        if (!QFileInfo::exists(source))
            GTEST_SKIP() << "fixture missing";
        FailingFixtureDisk disk(name);
        const QString partial = path(QStringLiteral("partial-") + name);
        ImagingJob job = disk.job(partial);
        job.progress = [](const ImagingStatus &s) { return s.pass == ImagingPass::Metadata; };
        const ImagingResult stopped = runImaging(job);
        ASSERT_EQ(stopped.outcome, ImagingResult::Outcome::Stopped);
        // The limit is a tenth of this fixture's own size.
        EXPECT_LT(stopped.status.rescued, uint64_t(disk.bytes.size()) / 10) << name.toStdString();

        const CliResult listed = cli(source, {QStringLiteral("list")});
        // Listing the partial image must give the same rows as listing its source.
        EXPECT_EQ(cli(partial, {QStringLiteral("list")}).out, listed.out);
        // Each row containing a tab followed by "disk0:" is counted as a partition; at least four
        // are expected.
        const int partitions = listed.out.count(QStringLiteral("\tdisk0:"));
        ASSERT_GE(partitions, 4);
        int rows = 0;
        int marked = 0;
        for (int row = 0; row < partitions; ++row) {
            const QStringList scan{QStringLiteral("scan"), QString::number(row), QStringLiteral("--all")};
            const CliResult fromDisk = cli(source, scan);
            const QString fromPartial = cli(partial, scan).out;
            rows += fromDisk.out.count(QLatin1Char('\n'));
            marked += unreadLines(fromPartial).size();
            // Each row's scan must match the disk's once marks are removed, and marks summed over
            // all rows must be non-zero.
            EXPECT_EQ(withoutUnreadMarks(fromPartial), fromDisk.out) << name.toStdString() << " row " << row;
        }
        // More than four lines per partition on average, so every tree carries real content.
        EXPECT_GT(rows, 4 * partitions) << name.toStdString();
        EXPECT_GT(marked, 0) << name.toStdString();
    }
}
