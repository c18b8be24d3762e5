// The scan of a list line and the folder double-click on the fixture images.
#include "TestSupport.h"

#include "session/DiskList.h"
#include "session/RawReader.h"
#include "tree/FolderExpand.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "scan/ScanDispatch.h"

#include <QFileInfo>
#include "tree/NodeModel.h"

#include <gtest/gtest.h>

namespace {

#define REQUIRE_FIXTURE(name)                                                                                  \
    if (!QFileInfo::exists(fixturePath(QStringLiteral(name))))                                                 \
    GTEST_SKIP() << "fixture " name " is not there"

int rowOfStart(const Recovery &r, uint64_t start)
{
    for (int i = 0; i < r.session.listLines.size(); ++i) {
        const int p = r.session.listLines[i].partitionIndex;
        if (p >= 0 && r.session.partitions[p].startSector == start)
            return i;
    }
    return -1;
}

QString cell(const Recovery &r, Node item, int column) { return cellText(r, item, column); }

Node childNamed(Node parent, const QString &name)
{
    for (int i = 0; i < parent->rowCount(); ++i)
        if (parent->child(i, colName) && parent->child(i, colName)->text() == name)
            return parent->child(i, colName);
    return nullptr;
}

} // namespace

TEST(ScanDispatch, NtfsPartitionEndsOnTheTreeWithTheRootListed)
{
    REQUIRE_FIXTURE("ntfs-tree.img");
    TestEngine e({fixturePath(QStringLiteral("ntfs-tree.img"))});
    Recovery &r = e.r;
    refreshDiskList(r);
    scanListRow(r, rowOfStart(r, 2048));
    EXPECT_EQ(e.ui.statusTexts.mid(e.ui.statusTexts.size() - 3),
              QStringList({QStringLiteral("是NTFS分区,执行快速扫描"), QStringLiteral("MFT正常"),
                           QStringLiteral("数据重建完毕，请勾选要恢复的数据")}));
    EXPECT_TRUE(e.ui.events.contains(QStringLiteral("showScanProgress")));
    EXPECT_EQ(e.ui.events.mid(e.ui.events.size() - 2),
              QStringList({QStringLiteral("showTreePage"), QStringLiteral("closeScanProgress")}));
    EXPECT_EQ(r.idle, 1);
    EXPECT_EQ(r.scanDisk, 0);
    EXPECT_NE(r.session.hDevice, kInvalidHandle) << "the disk stays open for the tree operations";
    ASSERT_EQ(r.model->rowCount(), 1);
    Node volume = r.model->item(0, colName);
    EXPECT_EQ(cell(r, volume, colFileSystem), QStringLiteral("NTFS"));
    EXPECT_EQ(cell(r, volume, colPartitionStart), QStringLiteral("2048"));
    EXPECT_EQ(cell(r, volume, colMftStart), QStringLiteral("32"));
    EXPECT_EQ(cell(r, volume, colClusterSize), QStringLiteral("8"));
    EXPECT_EQ(cell(r, volume, colRead), QStringLiteral("删"));
    EXPECT_TRUE(volume->isCheckable());
    ASSERT_EQ(r.volumeRunSets.size(), 1);
    EXPECT_EQ(r.mftRecordTotal, 1628);
    EXPECT_EQ(e.ui.rangeMax, 1628);
    EXPECT_EQ(r.mftRecordsDone, e.ui.progress);

    Node folder = childNamed(volume, QStringLiteral("a"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(cell(r, folder, colRead), QStringLiteral("N"));
    EXPECT_EQ(folder->rowCount(), 0) << "folders are listed when opened";
    EXPECT_TRUE(folder->isUserTristate());
    Node file = childNamed(volume, QStringLiteral("Long File Name Example.txt"));
    ASSERT_TRUE(file) << "the long name, never the DOS twin";
    EXPECT_FALSE(childNamed(volume, QStringLiteral("LONGFI~1.TXT")));
    EXPECT_EQ(cell(r, file, colSize), QStringLiteral("30B"));
    EXPECT_TRUE(cell(r, file, colCreated).contains(QStringLiteral("年")));
    EXPECT_EQ(cell(r, file, colLastAccess).size(), 19);
    EXPECT_TRUE(cell(r, childNamed(volume, QStringLiteral("empty.txt")), colSize).isEmpty());
    EXPECT_FALSE(childNamed(volume, QStringLiteral("$MFT"))) << "system files get no row";
}

TEST(ScanDispatch, FolderDoubleClickListsOnceAndTickedFoldersListTicked)
{
    REQUIRE_FIXTURE("ntfs-tree.img");
    TestEngine e({fixturePath(QStringLiteral("ntfs-tree.img"))});
    Recovery &r = e.r;
    refreshDiskList(r);
    scanListRow(r, rowOfStart(r, 2048));
    Node volume = r.model->item(0, colName);
    Node a = childNamed(volume, QStringLiteral("a"));
    ASSERT_TRUE(a);
    r.mftRuns.clear(); // as after "获取句柄": the double-click takes the volume's runs again
    expandFolder(r, a->index());
    EXPECT_EQ(cell(r, a, colRead), QStringLiteral("Y"));
    ASSERT_EQ(a->rowCount(), 2);
    EXPECT_TRUE(childNamed(a, QStringLiteral("a.txt")));
    EXPECT_EQ(a->child(0, colName)->checkState(), Qt::Unchecked);
    expandFolder(r, a->index());
    EXPECT_EQ(a->rowCount(), 2) << "a listed folder is not listed again";
    const int rootRows = volume->rowCount();
    expandFolder(r, r.model->index(0, 0));
    EXPECT_EQ(volume->rowCount(), rootRows) << "a volume row lists nothing more";

    Node b = childNamed(a, QStringLiteral("b"));
    ASSERT_TRUE(b);
    r.idle = 0; // the tick handler stays out; only the state matters here
    b->setCheckState(Qt::Checked);
    r.idle = 1;
    expandFolder(r, b->index());
    ASSERT_GT(b->rowCount(), 0);
    for (int i = 0; i < b->rowCount(); ++i)
        EXPECT_EQ(b->child(i, colName)->checkState(), Qt::Checked) << i;
    EXPECT_EQ(r.newItemsChecked, 0);
}

TEST(ScanDispatch, ASecondScanReplacesTheTree)
{
    REQUIRE_FIXTURE("ntfs-tree.img");
    REQUIRE_FIXTURE("gpt.img");
    TestEngine e({fixturePath(QStringLiteral("ntfs-tree.img")), fixturePath(QStringLiteral("gpt.img"))});
    Recovery &r = e.r;
    refreshDiskList(r);
    scanListRow(r, 0);
    ASSERT_EQ(r.model->rowCount(), 1);
    int gptRow = -1;
    for (int i = 0; i < r.session.listLines.size(); ++i)
        if (r.session.listLines[i].partitionIndex >= 0 && r.session.partitions[r.session.listLines[i].partitionIndex].disk == 1 &&
            r.session.partitions[r.session.listLines[i].partitionIndex].startSector == 215040)
            gptRow = i;
    ASSERT_GE(gptRow, 0);
    scanListRow(r, gptRow);
    ASSERT_EQ(r.model->rowCount(), 1);
    EXPECT_EQ(cell(r, r.model->item(0, colName), colPartitionStart), QStringLiteral("215040"));
    EXPECT_EQ(r.volumeRunSets.size(), 1);
    EXPECT_EQ(r.scanDisk, 1);
    EXPECT_EQ(r.model->columnCount(), kTreeColumns);
    EXPECT_EQ(r.model->headerData(colLastAccess, Qt::Horizontal).toString(), QStringLiteral("最后访问时间"));
}

TEST(ScanDispatch, EmptyFatAndExfatVolumesGiveTheirRowOnlySayingSoAndNoLineGivesTheReminder)
{
    REQUIRE_FIXTURE("mbr.img");
    TestEngine e({fixturePath(QStringLiteral("mbr.img"))});
    Recovery &r = e.r;
    refreshDiskList(r);
    for (const auto &[start, fs] : {std::pair<uint64_t, const char *>{169984, "FAT32"}, {270336, "exFAT"}}) {
        e.ui.statusTexts.clear();
        const int row = rowOfStart(r, start);
        ASSERT_GE(row, 0) << start;
        scanListRow(r, row);
        ASSERT_EQ(r.model->rowCount(), 1);
        Node volume = r.model->item(0, colName);
        EXPECT_EQ(volume->rowCount(), 0) << "the volumes hold no files";
        EXPECT_EQ(cell(r, volume, colPartitionStart), QString::number(start));
        EXPECT_EQ(cell(r, volume, colFileSystem), QLatin1String(fs));
        EXPECT_EQ(e.ui.statusTexts.last(), QStringLiteral("未找到任何文件或目录")); // nothing found, said so
        EXPECT_EQ(r.idle, 1);
    }
    scanListRow(r, -1);
    EXPECT_EQ(e.ui.notices.last(), QStringLiteral("温馨提示: 请先选择需要恢复的盘"));
    EXPECT_EQ(r.model->rowCount(), 0) << "the tree is emptied all the same";
    EXPECT_EQ(r.idle, 1);
}

TEST(ScanDispatch, DamagedVolumesAreFoundBySearching)
{
    REQUIRE_FIXTURE("ntfs-damaged.img");
    TestEngine e({fixturePath(QStringLiteral("ntfs-damaged.img"))});
    Recovery &r = e.r;
    refreshDiskList(r);
    // Zeroed boot sector: the $MFT is looked for 6291456 sectors in.
    scanListRow(r, rowOfStart(r, 2048));
    ASSERT_EQ(r.model->rowCount(), 1);
    Node volume = r.model->item(0, colName);
    EXPECT_EQ(cell(r, volume, colRead), QStringLiteral("修"));
    EXPECT_EQ(cell(r, volume, colMftStart), QStringLiteral("6291456"));
    EXPECT_EQ(cell(r, volume, colClusterSize), QStringLiteral("8"));
    EXPECT_EQ(cell(r, volume, colPartitionStart), QStringLiteral("2048"));
    EXPECT_EQ(cell(r, volume, colFileSystem), QStringLiteral("NTFS"));
    EXPECT_GT(volume->rowCount(), 0);
    EXPECT_EQ(r.volumeRunSets.size(), 1) << "the probe records the run set";

    // $MFT record 0 damaged: the status says so, the tree is rebuilt all the same.
    scanListRow(r, rowOfStart(r, 6817792));
    volume = r.model->item(0, colName);
    EXPECT_TRUE(e.ui.statusTexts.contains(QStringLiteral("MFT不正常，快速获取簇流信息")));
    EXPECT_EQ(cell(r, volume, colRead), QStringLiteral("修"));
    EXPECT_GT(volume->rowCount(), 0);
    ASSERT_EQ(r.volumeRunSets.size(), 1);
    GetHDevice(r, rowOfStart(r, 6817792));
    EXPECT_TRUE(r.mftRuns.isEmpty());
    Node folder = nullptr;
    for (int i = 0; i < volume->rowCount() && !folder; ++i)
        if (cell(r, volume->child(i, colName), colRead) == QLatin1String("N"))
            folder = volume->child(i, colName);
    ASSERT_TRUE(folder);
    expandFolder(r, folder->index());
    EXPECT_GT(folder->rowCount(), 0) << "the tree stays readable after the disk is re-opened";
}
