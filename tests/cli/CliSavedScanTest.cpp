// A scan kept with `scan --save` and shown again with `--load`: the same tree, the same copied
// bytes, the disk found again when it moved; a scan of another disk, a damaged or cut file and a
// newer version are refused with their reason.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One parameterised case: the fixture image, the list row to scan in it, and the flags given both
// to the saving scan and to the direct scan and copy it is compared against.
struct SavedCase {
    const char *image;
    const char *row;
    QStringList scanFlags; // --deleted, --carve
};

// Every file below `dir` with its SHA-256, by relative path.
QStringList filesOf(const QString &dir)
{
    // Hidden and System are included so dot-files and special files that copy writes are compared
    // too; each entry is "relative/path sha256", so two equal lists mean equal names and equal
    // bytes.
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files << QDir(dir).relativeFilePath(path) + QLatin1Char(' ') + sha256OfFile(path);
    }
    // Sorted so that the order the iterator visits files in cannot make two equal trees compare
    // unequal.
    files.sort();
    return files;
}

// Keeps the first tab-separated column of each scan line when it has no '/', so only the top-level
// rows remain; "目录树 128.00\t\t\t删\t" is kept, "目录树 128.00/a\t..." is dropped.
QString topLevelPaths(const QString &scanOut)
{
    QStringList tops;
    for (const QString &line : scanOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString path = line.section(QLatin1Char('\t'), 0, 0);
        if (!path.contains(QLatin1Char('/')))
            tops << path;
    }
    return tops.join(QLatin1Char('\n'));
}

// Each SavedCase runs through the one test below.
class CliSavedScan : public ::testing::TestWithParam<SavedCase> {};

TEST_P(CliSavedScan, LoadedScanListsAndCopiesAsTheScan)
{
    const SavedCase c = GetParam();
    const QString image = fixturePath(QString::fromUtf8(c.image));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << c.image << " not unpacked";
    QTemporaryDir tmp;
    const QString saved = tmp.filePath(QStringLiteral("scan.vscan"));
    const QString row = QString::fromUtf8(c.row);

    // The saving scan gets the same flags as the reference runs, so its printed lines can be
    // compared with theirs.
    const CliResult scan = runVelmoCli(QStringList{"--disk", image, "scan", row, "--save", saved} + c.scanFlags);
    ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
    // Reference for the loaded --all run: the same scan done directly, with every folder listed.
    const CliResult all = runVelmoCli(QStringList{"--disk", image, "scan", row, "--all"} + c.scanFlags);
    ASSERT_EQ(all.status, 0) << all.err.toStdString();

    // Shown again without scanning, unlisted folders listed from the disk as before.
    const CliResult loaded = runVelmoCli({"--load", saved, "scan", "0"});
    // The loaded file is addressed as row 0 whatever row was scanned (2 or 3 for fat.img), and it
    // needs no --disk while the image is still at its old path.
    ASSERT_EQ(loaded.status, 0) << loaded.err.toStdString();
    EXPECT_EQ(loaded.out, scan.out);
    const CliResult loadedAll = runVelmoCli({"--load", saved, "scan", "0", "--all"});
    EXPECT_EQ(loadedAll.out, all.out);

    // The same picks copy the same bytes.
    QStringList picks{"--pick"};
    // One --pick followed by every top-level path of the saved scan, so both copies take the whole
    // tree.
    for (const QString &top : topLevelPaths(scan.out).split(QLatin1Char('\n')))
        picks << top;
    const QString direct = tmp.filePath(QStringLiteral("direct"));
    const QString again = tmp.filePath(QStringLiteral("again"));
    // Both destinations exist before either copy runs.
    QDir().mkpath(direct);
    QDir().mkpath(again);
    // The direct copy scans again and so needs the scan flags; the loaded copy gets none, since it
    // reads the kept scan.
    const CliResult copy1 = runVelmoCli(QStringList{"--disk", image, "copy", row} + c.scanFlags + picks + QStringList{"--to", direct});
    const CliResult copy2 = runVelmoCli(QStringList{"--load", saved, "copy", "0"} + picks + QStringList{"--to", again});
    EXPECT_EQ(copy2.status, copy1.status) << copy2.err.toStdString();
    // Only the last non-empty line of each copy's output is compared.
    EXPECT_EQ(copy2.out.split('\n', Qt::SkipEmptyParts).last(), copy1.out.split('\n', Qt::SkipEmptyParts).last());
    // Without this the test would pass if both copies wrote nothing.
    EXPECT_FALSE(filesOf(direct).isEmpty());
    EXPECT_EQ(filesOf(again).join('\n').toStdString(), filesOf(direct).join('\n').toStdString());
}

// lost.img is scanned with no flags.
INSTANTIATE_TEST_SUITE_P(Sources, CliSavedScan,
                         ::testing::Values(SavedCase{"demo.img", "0", {"--deleted"}},
                                           SavedCase{"fat.img", "2", {"--deleted"}},
                                           SavedCase{"fat.img", "3", {"--deleted"}},
                                           SavedCase{"carve-card.img", "0", {"--carve"}},
                                           // Four volumes found by the search, each row read through its own $MFT.
                                           SavedCase{"lost.img", "0", {}}));

TEST(CliSavedScanRefusal, OtherDiskDamagedCutNewerAndExistingFiles)
{
    const QString image = fixturePath(QStringLiteral("demo.img"));
    const QString other = fixturePath(QStringLiteral("fat.img"));
    if (!QFileInfo::exists(image) || !QFileInfo::exists(other))
        GTEST_SKIP() << "demo.img or fat.img not unpacked";
    QTemporaryDir tmp;
    const QString saved = tmp.filePath(QStringLiteral("scan.vscan"));
    // The first save must succeed; its bytes are read back to build the damaged and newer variants
    // below.
    ASSERT_EQ(runVelmoCli({"--disk", image, "scan", "0", "--save", saved}).status, 0);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();

    // Never written over.
    const CliResult again = runVelmoCli({"--disk", image, "scan", "0", "--save", saved});
    // Saving again to the same path exits 1 and names the existing file instead of overwriting it.
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("文件已存在"))) << again.err.toStdString();

    // Writes `content` to a new file in tmp and returns its path; because it is called inside the
    // cases initialiser, every variant exists before any run.
    auto variant = [&](const QString &name, const QByteArray &content) {
        const QString path = tmp.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    };
    QByteArray flipped = bytes;
    // Flips bit 0x20 of the middle byte; in a 1000-byte file that is byte 500, so the file keeps
    // its length but no longer matches its checksum.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    // A file of a newer Velmo, sound in itself: version 99 and its checksum.
    QByteArray newer = bytes.left(bytes.size() - 32);
    newer[10] = char(99);
    newer += QCryptographicHash::hash(newer, QCryptographicHash::Sha256);

    struct Refusal {
        QStringList args;
        const char *reason;
    };
    // Each case is one distinct refusal: another disk, 100 bytes cut off the end, a flipped bit, a
    // newer version, bytes that are no scan file at all, and a path that does not exist.
    const Refusal cases[] = {
        {{"--disk", other, "--load", saved, "scan", "0"}, "不属于列出的任何磁盘"},
        {{"--load", variant("cut.vscan", bytes.left(bytes.size() - 100)), "scan", "0"}, "已损坏或不完整"},
        {{"--load", variant("flipped.vscan", flipped), "scan", "0"}, "已损坏或不完整"},
        {{"--load", variant("newer.vscan", newer), "scan", "0"}, "比这个 Velmo 新"},
        {{"--load", variant("other.vscan", QByteArray("not a scan at all")), "scan", "0"}, "不是 Velmo 的扫描结果文件"},
        {{"--load", tmp.filePath(QStringLiteral("missing.vscan")), "scan", "0"}, "无法打开扫描结果文件"},
    };
    for (const Refusal &c : cases) {
        const CliResult run = runVelmoCli(c.args);
        EXPECT_EQ(run.status, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
        // A refused load prints nothing on stdout, only the reason on stderr.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// The image moved: --disk says where it is now.
TEST(CliSavedScanMoved, FindsTheDiskAtItsNewPath)
{
    const QString image = fixturePath(QStringLiteral("demo.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "demo.img not unpacked";
    QTemporaryDir tmp;
    const QString copy = tmp.filePath(QStringLiteral("moved.img"));
    // Works on a copy so that the rename below leaves the fixture where it is.
    ASSERT_TRUE(QFile::copy(image, copy));
    const QString saved = tmp.filePath(QStringLiteral("scan.vscan"));
    const CliResult scan = runVelmoCli({"--disk", copy, "scan", "0", "--deleted", "--save", saved});
    ASSERT_EQ(scan.status, 0);
    const QString moved = tmp.filePath(QStringLiteral("elsewhere.img"));
    ASSERT_TRUE(QFile::rename(copy, moved));
    EXPECT_EQ(runVelmoCli({"--load", saved, "scan", "0"}).status, 1); // the old path is gone
    // --disk gives the new path of the disk the saved scan belongs to; the output must match the
    // scan made before the move.
    const CliResult loaded = runVelmoCli({"--disk", moved, "--load", saved, "scan", "0"});
    ASSERT_EQ(loaded.status, 0) << loaded.err.toStdString();
    EXPECT_EQ(loaded.out, scan.out);
}

// A filter narrows what the scan prints, not what it keeps.
TEST(CliSavedScanFiltered, KeepsEveryRow)
{
    const QString image = fixturePath(QStringLiteral("demo.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "demo.img not unpacked";
    QTemporaryDir tmp;
    const QString saved = tmp.filePath(QStringLiteral("scan.vscan"));
    // --type image narrows the printed rows while --save keeps the full scan.
    const CliResult filtered = runVelmoCli({"--disk", image, "scan", "0", "--deleted", "--type", "image", "--save", saved});
    ASSERT_EQ(filtered.status, 0) << filtered.err.toStdString();
    const CliResult all = runVelmoCli({"--disk", image, "scan", "0", "--deleted", "--all"});
    const CliResult loaded = runVelmoCli({"--load", saved, "scan", "0"});
    ASSERT_EQ(loaded.status, 0) << loaded.err.toStdString();
    // Proves the filter really dropped rows; otherwise the next check would say nothing.
    EXPECT_LT(filtered.out.size(), all.out.size());
    // Loaded without any filter, the kept scan prints what an unfiltered --all scan of the disk
    // prints.
    EXPECT_EQ(loaded.out, all.out);
}

} // namespace
