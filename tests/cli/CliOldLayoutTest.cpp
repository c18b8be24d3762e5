// velmo-cli on NTFS volumes whose MFT records have the older header layout (update sequence array
// at 0x2A, no record number): user records only, every record, a volume no table lists, and a
// volume formatted again over such records. The Sleuth Kit read every file of them.
#include "CliRunner.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("ntfs-old.img");
const QString kDeleted = QStringLiteral("删除过的文件");

CliResult cli(const QStringList &args) { return runVelmoCli(QStringList{QStringLiteral("--disk"), fixturePath(kImage)} + args); }

// The list row whose text contains `part` (a label, or "物理盘" for the disk line).
QString listRow(const QString &part)
{
    for (const QString &line : cli({QStringLiteral("list")}).out.split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('\t'), 1).contains(part))
            return line.section(QLatin1Char('\t'), 0, 0);
    return {};
}

// The name of the first top-level row of a scan (its first output line).
QString topRow(const CliResult &scan) { return scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0); }

QList<ManifestRow> rowsOf(uint64_t start, const QString &state)
{
    QList<ManifestRow> rows;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-old")))
        if (row.volumeStart == start && row.state == state)
            rows << row;
    return rows;
}

// Every file of `rows` lies at `prefix` + its path in `dest` with the manifest's bytes.
void expectFiles(const QTemporaryDir &dest, const QString &prefix, const QList<ManifestRow> &rows)
{
    int files = 0;
    for (const ManifestRow &row : rows) {
        if (row.kind != QLatin1String("file"))
            continue;
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(sha256OfFile(dest.filePath(prefix + row.path)).toLatin1(), row.sha256.toLatin1());
        ++files;
    }
    EXPECT_GT(files, 0);
}

void expectCopyAll(const CliResult &copy)
{
    EXPECT_EQ(copy.status, 0) << copy.out.toStdString() << copy.err.toStdString();
    EXPECT_TRUE(copy.out.contains(QStringLiteral(" 0 failed"))) << copy.out.toStdString();
}

struct CliOldLayout : ::testing::Test {
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "fixture not unpacked";
    }
};

const struct {
    const char *label;
    uint64_t start;
} kVolumes[] = {{"旧用户记录", 2048}, {"旧全部记录", 43008}};

TEST_F(CliOldLayout, EveryFileIsListedSizedAndCopied)
{
    for (const auto &v : kVolumes) {
        SCOPED_TRACE(v.label);
        const QString row = listRow(QString::fromUtf8(v.label));
        ASSERT_FALSE(row.isEmpty());
        const CliResult scan = cli({QStringLiteral("scan"), row, QStringLiteral("--all")});
        ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
        const QString volume = topRow(scan);
        const QList<ManifestRow> live = rowsOf(v.start, QStringLiteral("live"));
        ASSERT_GT(live.size(), 300);
        for (const ManifestRow &row : live)
            EXPECT_TRUE(scan.out.contains(volume + QLatin1Char('/') + row.path + QLatin1Char('\t'))) << row.path.toStdString();

        const CliResult size = cli({QStringLiteral("size"), row, QStringLiteral("--pick"), volume + QStringLiteral("/文档")});
        // The folder and its two files: 300000 + 38 bytes.
        EXPECT_TRUE(size.out.contains(QStringLiteral("293.01KB 文件个数:3"))) << size.out.toStdString();

        QTemporaryDir dest;
        const CliResult copy = cli({QStringLiteral("copy"), row, QStringLiteral("--pick"), volume, QStringLiteral("--to"), dest.path()});
        expectCopyAll(copy);
        expectFiles(dest, QString(), live);
    }
}

TEST_F(CliOldLayout, DeletedFilesAreListedUnderTheirPathsAndCopied)
{
    for (const auto &v : kVolumes) {
        SCOPED_TRACE(v.label);
        const QString row = listRow(QString::fromUtf8(v.label));
        const CliResult scan = cli({QStringLiteral("scan"), row, QStringLiteral("--deleted")});
        const QList<ManifestRow> deleted = rowsOf(v.start, QStringLiteral("deleted"));
        ASSERT_EQ(deleted.size(), 3); // 已删除.bin, 旧目录 and its file
        for (const ManifestRow &row : deleted)
            EXPECT_TRUE(scan.out.contains(kDeleted + QLatin1Char('/') + row.path + QLatin1Char('\t'))) << scan.out.toStdString();

        QTemporaryDir dest;
        const CliResult copy = cli({QStringLiteral("copy"), row, QStringLiteral("--deleted"), QStringLiteral("--pick"), kDeleted,
                                    QStringLiteral("--to"), dest.path()});
        expectCopyAll(copy);
        expectFiles(dest, kDeleted + QLatin1Char('/'), deleted);
    }
}

// The volume no table lists is found by the lost-partition search of the disk line.
TEST_F(CliOldLayout, TheLostVolumeIsFoundAndCopied)
{
    const QString row = listRow(QStringLiteral("物理盘"));
    ASSERT_FALSE(row.isEmpty());
    const CliResult scan = cli({QStringLiteral("scan"), row});
    ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
    EXPECT_TRUE(scan.out.contains(QStringLiteral("恢复的分区1/说明.txt\t"))) << scan.out.toStdString();
    QTemporaryDir dest;
    const CliResult copy = cli({QStringLiteral("copy"), row, QStringLiteral("--pick"), QStringLiteral("恢复的分区1"),
                                QStringLiteral("--to"), dest.path()});
    expectCopyAll(copy);
    expectFiles(dest, QString(), rowsOf(86016, QStringLiteral("live")));
}

// Formatted again over records of the older layout: they are the evidence of the reformat, and
// the root files among them are listed under their places' numbers.
TEST_F(CliOldLayout, AVolumeFormattedAgainShowsTheOlderRecordsRootFiles)
{
    const QString row = listRow(QStringLiteral("NEWVOL"));
    ASSERT_FALSE(row.isEmpty());
    const CliResult scan = cli({QStringLiteral("scan"), row});
    ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
    EXPECT_EQ(scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 3, 3), QStringLiteral("格")) << scan.out.toStdString();
    const QString volume = topRow(scan);
    for (const QString &name : {QStringLiteral("readme.txt"), QStringLiteral("旧照片.jpg"), QStringLiteral("工作")})
        EXPECT_TRUE(scan.out.contains(volume + QLatin1Char('/') + name + QLatin1Char('\t'))) << name.toStdString();

    QTemporaryDir dest;
    const CliResult copy = cli({QStringLiteral("copy"), row, QStringLiteral("--pick"), volume + QStringLiteral("/旧照片.jpg"),
                                QStringLiteral("--to"), dest.path()});
    expectCopyAll(copy);
    for (const ManifestRow &r : rowsOf(108544, QStringLiteral("deleted"))) {
        if (r.path == QStringLiteral("旧照片.jpg")) {
            EXPECT_EQ(sha256OfFile(dest.filePath(r.path)).toLatin1(), r.sha256.toLatin1());
        }
    }
}

} // namespace
