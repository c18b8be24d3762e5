// FAT12, FAT16, FAT32 and exFAT volumes of fat.img (made with mkfs.fat/mtools and mkfs.exfat/the
// exFAT FUSE driver): the tree against the manifest, copy of every file, size, preview.
#include "OutputSupport.h"

#include "session/DiskList.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "output/CheckState.h"
#include "output/CopyItems.h"
#include "output/Preview.h"
#include "output/SelectedSize.h"
#include "output/TreePath.h"
#include "scan/ScanDispatch.h"
#include "scan/TreeListing.h"
#include "tree/FatRows.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include "tree/NodeModel.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Name of the second top-level row, which holds every deleted entry.
const QString kDeletedRoot = QStringLiteral("删除过的文件");

struct FatCase {
    uint64_t start;
    const char *fileSystem;
};
// Start sector and expected file-system column text of each volume in fat.img. The text also names
// each test instance.
const FatCase kVolumes[] = {{2048, "FAT12"}, {20480, "FAT16"}, {53248, "FAT32"}, {126976, "exFAT"}};

// One volume of fat.img (or `image`) scanned with the deleted files, every folder listed, ticks
// propagating.
struct FatScan {
    // Only the partition whose start sector equals start is scanned, so the tree holds that one
    // volume and its deleted-files row.
    explicit FatScan(uint64_t start, const QString &image = QStringLiteral("fat.img")) : e({fixturePath(image)})
    {
        refreshDiskList(e.r);
        e.r.recoverDeleted = true;
        QObject::connect(e.r.model, &NodeModel::itemChanged,
                         [this](Node item) { propagateCheckState(e.r, item); });
        for (int i = 0; i < e.r.session.listLines.size(); ++i) {
            const int p = e.r.session.listLines[i].partitionIndex;
            if (p >= 0 && e.r.session.partitions[p].startSector == start)
                scanListRow(e.r, i);
        }
        expandAllFolders(e.r);
        // volumeName stays empty when nothing was scanned. Every tree path then starts with "/",
        // and the lookups fail.
        if (e.r.model->rowCount() > 0)
            volumeName = e.r.model->item(0, colName)->text();
    }
    // Manifest path → tree path (deleted rows under the deleted-files row).
    QString treePath(const ManifestRow &row) const
    {
        // The manifest's state picks the top row. The manifest path is relative to the volume's
        // root.
        return (row.state == QLatin1String("live") ? volumeName : kDeletedRoot) + QLatin1Char('/') + row.path;
    }
    TestEngine e;
    QString volumeName;
};

// Nothing in the tree but the `expected` paths, apart from the folders that hold deleted entries
// at the path of a live folder (whose first cluster they show).
void expectNoOtherRows(FatScan &s, const QSet<QString> &expected)
{
    Recovery &r = s.e.r;
    forEachTreeLine(r, [&](const TreeLine &line) {
        const QString path = line.path.join(QLatin1Char('/'));
        // Top-level rows, with a path of one element, are skipped.
        if (line.path.size() < 2 || expected.contains(path))
            return;
        // The same path under the live volume row is looked up. A deleted row is tolerated only
        // when that live row exists and shows the same record cell, which is the first cluster.
        QStringList live = line.path;
        live[0] = s.volumeName;
        Node folder = findTreePath(r, live.join(QLatin1Char('/')));
        if (line.path[0] != kDeletedRoot || !folder || line.record != cellText(r, folder, colRecord))
            ADD_FAILURE() << "unexpected row " << path.toStdString();
    });
}

// The manifest of fat.img covers every volume, and volumeStart selects one.
QList<ManifestRow> rowsOf(uint64_t start)
{
    QList<ManifestRow> out;
    for (const ManifestRow &row : readManifest(QStringLiteral("fat")))
        if (row.volumeStart == start)
            out << row;
    return out;
}

// Only files can be unrecoverable. A sha256 of "-" says their clusters hold other data now.
bool unrecoverable(const ManifestRow &row) { return row.kind == QLatin1String("file") && row.sha256 == QLatin1String("-"); }

class FatVolumes : public ::testing::TestWithParam<FatCase> {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(QStringLiteral("fat.img"))))
            GTEST_SKIP() << "fixture fat.img is not there";
    }
};

} // namespace

TEST_P(FatVolumes, TreeHoldsEveryLiveAndDeletedEntryWithReusedOnesMarked)
{
    FatScan s(GetParam().start);
    Recovery &r = s.e.r;
    ASSERT_EQ(r.model->rowCount(), 2) << "the volume row and the deleted-files row";
    EXPECT_EQ(cellText(r, r.model->item(0, colName), colFileSystem), QLatin1String(GetParam().fileSystem));
    QSet<QString> expected;
    for (const ManifestRow &row : rowsOf(GetParam().start)) {
        expected << s.treePath(row);
        Node item = findTreePath(r, s.treePath(row));
        ASSERT_TRUE(item) << s.treePath(row).toStdString();
        // Only directories are tristate items, since their check state follows their children.
        EXPECT_EQ(isTristateItem(item), row.kind == QLatin1String("dir")) << row.path.toStdString();
        // Exactly the unrecoverable files carry kFatOverwrittenMark. Recoverable deleted files may
        // carry other marks.
        const bool marked = cellText(r, item, colRead) == kFatOverwrittenMark;
        EXPECT_EQ(marked, unrecoverable(row)) << row.path.toStdString();
        FatEntry entry;
        ASSERT_TRUE(fatEntryOf(item, entry));
        // The record column shows the entry's first cluster in decimal.
        EXPECT_EQ(cellText(r, item, colRecord), QString::number(entry.firstCluster));
        if (row.kind == QLatin1String("file")) {
            EXPECT_EQ(qint64(entry.size), row.size) << row.path.toStdString();
            // The times as written (the fixture was made this decade).
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^20[2-9]\\d年\\d{1,2}月\\d{1,2}日$"))
                            .match(cellText(r, item, colCreated)).hasMatch())
                << row.path.toStdString() << " " << cellText(r, item, colCreated).toStdString();
            // Last access is shown with date and time, and creation only as a date, as the two
            // patterns require.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^20[2-9]\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                            .match(cellText(r, item, colLastAccess)).hasMatch())
                << cellText(r, item, colLastAccess).toStdString();
        }
    }
    expectNoOtherRows(s, expected);
}

TEST_P(FatVolumes, CopyWritesEveryRecoverableFileBitExactAndFailsTheReusedOnes)
{
    FatScan s(GetParam().start);
    Recovery &r = s.e.r;
    QTemporaryDir dest;
    ASSERT_TRUE(dest.isValid());
    s.e.ui.folderAnswer = dest.path();
    // Both rows are ticked, so live and deleted files are copied in one run.
    r.model->item(0, colName)->setCheckState(Qt::Checked);
    r.model->item(1, colName)->setCheckState(Qt::Checked);
    ergodicAllItemCopy(r);
    int good = 0, lost = 0;
    for (const ManifestRow &row : rowsOf(GetParam().start)) {
        if (row.kind != QLatin1String("file"))
            continue;
        // Live files land under dest directly, and deleted files under a folder named like the
        // deleted-files row.
        const QString out = dest.path() + QLatin1Char('/') +
                            (row.state == QLatin1String("live") ? QString() : kDeletedRoot + QLatin1Char('/')) + row.path;
        if (unrecoverable(row)) {
            // No output file may exist for a reused file, not even a partial one.
            EXPECT_FALSE(QFileInfo::exists(out)) << "reused clusters are not passed off as the file: " << row.path.toStdString();
            ++lost;
            continue;
        }
        EXPECT_EQ(sha256OfFile(out), row.sha256) << row.path.toStdString();
        ++good;
    }
    // Counts must match exactly: every recoverable file copied, every unrecoverable one failed.
    EXPECT_EQ(r.copy.copiedFiles, good);
    EXPECT_EQ(r.copy.failedFiles, lost);
    EXPECT_GT(lost, 0);
    // Each failure writes one debug line containing this text.
    EXPECT_EQ(s.e.ui.debug.filter(QStringLiteral("were reused (disk byte")).size(), lost) << "each one told, with where";
    // The summary is accepted with either the full failure phrase or the count alone.
    EXPECT_TRUE(s.e.ui.copySummary.contains(QStringLiteral("失败 %1 个").arg(lost)) ||
                s.e.ui.copySummary.contains(QString::number(lost)));
}

TEST_P(FatVolumes, SizeOfTheTickedVolumeIsItsLiveFiles)
{
    FatScan s(GetParam().start);
    Recovery &r = s.e.r;
    uint64_t bytes = 0;
    int count = 0;
    for (const ManifestRow &row : rowsOf(GetParam().start))
        if (row.state == QLatin1String("live")) {
            bytes += uint64_t(row.size);
            ++count;
        }
    // Only the volume row is ticked, so deleted files add nothing. The expected totals are the
    // live manifest rows, folders included, whose sizes are added as the manifest gives them.
    r.model->item(0, colName)->setCheckState(Qt::Checked);
    SelectedFileSize(r);
    EXPECT_EQ(r.size.selectedBytes, bytes);
    EXPECT_EQ(r.size.selectedCount, count);
}

// Test names come from the file-system strings, such as FAT32.
INSTANTIATE_TEST_SUITE_P(FatImage, FatVolumes, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<FatCase> &info) { return std::string(info.param.fileSystem); });

TEST(FatVolume, ClickedTextFileIsPreviewedFromItsChain)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("fat.img"))))
        GTEST_SKIP() << "fixture fat.img is not there";
    // 53248 is the FAT32 volume of fat.img.
    FatScan s(53248);
    Recovery &r = s.e.r;
    Node item = findTreePath(r, s.volumeName + QStringLiteral("/docs/keep.txt"));
    ASSERT_TRUE(item);
    previewClicked(r, item->index());
    ASSERT_EQ(s.e.ui.previews.size(), 1);
    // The first "|" field of the recorded preview is the path of the file previewed. Its hash is
    // compared with the manifest's.
    const QString target = s.e.ui.previews[0].section(QLatin1Char('|'), 0, 0);
    for (const ManifestRow &row : rowsOf(53248)) {
        if (row.path == QLatin1String("docs/keep.txt")) {
            EXPECT_EQ(sha256OfFile(target), row.sha256);
        }
    }
}

// fat-names.img (FAT32, 512-byte clusters, written with mtools): names of up to 255 characters
// whose entries cross clusters and the jumps of a folder whose clusters are not contiguous,
// deleted long names, and a long-name set whose checksum no longer matches (its 8.3 name shows).
class FatLongNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(QStringLiteral("fat-names.img"))))
            GTEST_SKIP() << "fixture fat-names.img is not there";
    }
};

TEST_F(FatLongNames, EveryNameIsWholeAndNothingElseIsListed)
{
    // The single FAT32 volume of fat-names.img starts at sector 2048.
    FatScan s(2048, QStringLiteral("fat-names.img"));
    Recovery &r = s.e.r;
    ASSERT_EQ(r.model->rowCount(), 2);
    QSet<QString> expected;
    int longest = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("fat-names"))) {
        expected << s.treePath(row);
        // Length of the last path element, which is the entry's own name.
        longest = std::max(longest, int(row.path.section(QLatin1Char('/'), -1).size()));
        Node item = findTreePath(r, s.treePath(row));
        ASSERT_TRUE(item) << s.treePath(row).toStdString();
        if (row.kind == QLatin1String("file")) {
            // None of these files is unrecoverable, so none may show kFatOverwrittenMark, the
            // deleted ones included.
            EXPECT_NE(cellText(r, item, colRead), kFatOverwrittenMark) << row.path.toStdString();
        }
    }
    // A longest name of exactly 255 shows that the longest name set was read whole.
    EXPECT_EQ(longest, 255);
    expectNoOtherRows(s, expected);
}

TEST_F(FatLongNames, CopyWritesEveryFileUnderItsWholeNameBitExact)
{
    FatScan s(2048, QStringLiteral("fat-names.img"));
    Recovery &r = s.e.r;
    QTemporaryDir dest;
    ASSERT_TRUE(dest.isValid());
    s.e.ui.folderAnswer = dest.path();
    r.model->item(0, colName)->setCheckState(Qt::Checked);
    r.model->item(1, colName)->setCheckState(Qt::Checked);
    ergodicAllItemCopy(r);
    int files = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("fat-names"))) {
        if (row.kind != QLatin1String("file"))
            continue;
        const QString out = dest.path() + QLatin1Char('/') +
                            (row.state == QLatin1String("live") ? QString() : kDeletedRoot + QLatin1Char('/')) + row.path;
        // The path comes from the manifest's name, so a shortened or 8.3 name leaves the file
        // missing and its hash wrong.
        EXPECT_EQ(sha256OfFile(out), row.sha256) << row.path.toStdString();
        ++files;
    }
    EXPECT_EQ(r.copy.copiedFiles, files);
    // No file of this fixture may fail, deleted ones included.
    EXPECT_EQ(r.copy.failedFiles, 0);
}
