// velmo-cli on the FAT and exFAT volumes of fat.img: scan, size and copy as for NTFS.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Outcome of one velmo-cli run. The status stays -1 unless the process ended with a normal exit,
// so a crash can never match an expected exit code.
struct CliRun {
    int status = -1;
    QString out, err;
};

// Runs velmo-cli on the fat.img fixture. "--disk <fixture>" is put before the caller's arguments.
// It waits up to 120000 ms, then decodes both streams as UTF-8. A crashed process gives -1 instead
// of its exit code.
CliRun velmo(const QStringList &args)
{
    QProcess p;
    p.start(binaryPath(QStringLiteral("velmo-cli")), QStringList{QStringLiteral("--disk"), fixturePath(QStringLiteral("fat.img"))} + args);
    p.waitForFinished(120000);
    CliRun run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The exFAT volume is list row 3; its volume row is named after the label text.
const QString kRow = QStringLiteral("3");
// Every tree path of this volume starts with this name, and the scan's first line is the volume
// row itself.
const QString kVolume = QStringLiteral("EXFATVOL 1");

class CliFat : public ::testing::Test {
protected:
    // When the fixture is absent, each test of the suite is skipped rather than failed.
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(QStringLiteral("fat.img"))))
            GTEST_SKIP() << "fixture fat.img is not there";
    }
};

} // namespace

TEST_F(CliFat, ScanPrintsFirstClustersAndMarksReusedDeletedFiles)
{
    // Without --deleted, the deleted rows under the deleted-files folder would not be printed. The
    // assertions below depend on them.
    const CliRun run = velmo({QStringLiteral("scan"), kRow, QStringLiteral("--deleted"), QStringLiteral("--all")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0].section(QLatin1Char('\t'), 0, 0), kVolume);
    // Maps each line's first tab column to all its columns. A path that is not found gives an
    // empty list, so value(3) on it returns an empty string.
    QHash<QString, QStringList> byPath;
    for (const QString &line : lines)
        byPath.insert(line.section(QLatin1Char('\t'), 0, 0), line.split(QLatin1Char('\t')));
    const QStringList deep = byPath.value(kVolume + QStringLiteral("/a/b/c/d/e/f/最深.bin"));
    // Five columns: path, size text, first cluster, the mark column read at index 3, and a fifth.
    // FAT cluster numbers start at 2.
    ASSERT_EQ(deep.size(), 5);
    EXPECT_EQ(deep[1], QStringLiteral("2.93KB"));
    EXPECT_GE(deep[2].toUInt(), 2u) << "RECORD is the first cluster";
    // Column 3 holds "覆" for the deleted file whose clusters were reused. The long-name report has
    // an empty mark, and old-project has "Y".
    EXPECT_EQ(byPath.value(QStringLiteral("删除过的文件/reused/victim.bin")).value(3), QStringLiteral("覆"));
    EXPECT_EQ(byPath.value(QStringLiteral("删除过的文件/Deleted Long Name Report.doc")).value(3), QString());
    EXPECT_EQ(byPath.value(QStringLiteral("删除过的文件/old-project")).value(3), QStringLiteral("Y"));
}

TEST_F(CliFat, SizeAndCopyOfPickedRows)
{
    const CliRun size = velmo({QStringLiteral("size"), kRow, QStringLiteral("--pick"), kVolume + QStringLiteral("/docs")});
    ASSERT_EQ(size.status, 0) << size.err.toStdString();
    EXPECT_TRUE(size.out.contains(QStringLiteral("文件个数:2"))) << size.out.toStdString(); // docs and keep.txt

    QTemporaryDir out;
    // The pick is a deleted folder. Its files land under the same relative path below --to, as the
    // hash check on sub/data.bin shows.
    const CliRun good = velmo({QStringLiteral("copy"), kRow, QStringLiteral("--deleted"), QStringLiteral("--pick"),
                               QStringLiteral("删除过的文件/old-project"), QStringLiteral("--to"), out.path()});
    EXPECT_EQ(good.status, 0) << good.err.toStdString();
    EXPECT_TRUE(good.out.contains(QStringLiteral("written 2 files, 42960 bytes, 0 failed"))) << good.out.toStdString();
    EXPECT_EQ(sha256OfFile(out.path() + QStringLiteral("/删除过的文件/old-project/sub/data.bin")),
              QStringLiteral("1cfb1e13eae0d8662640fc69cca21de22be59543473f1d08df9955ecb67f3dc3"));

    QTemporaryDir out2;
    const CliRun reused = velmo({QStringLiteral("copy"), kRow, QStringLiteral("--deleted"), QStringLiteral("--pick"),
                                 QStringLiteral("删除过的文件/reused/victim.bin"), QStringLiteral("--to"), out2.path()});
    // Exit status 1 means at least one picked file failed, even though the run itself finished.
    EXPECT_EQ(reused.status, 1) << "a file whose clusters were reused is not recovered";
    EXPECT_TRUE(reused.out.contains(QStringLiteral("written 0 files, 0 bytes, 1 failed"))) << reused.out.toStdString();
}
