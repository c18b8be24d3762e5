// The window on a FAT32 partition: double-click the list line, open folders, tick and copy, and
// the deleted files through "恢复删除过的文件".
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include "tree/NodeModel.h"
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

class FatGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(fixturePath(QStringLiteral("fat.img"))))
            GTEST_SKIP() << "fat.img not unpacked";
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<TestWindow>(QStringList{fixturePath(QStringLiteral("fat.img"))}, dir.path() + "/data");
        w->show();
    }

    int fat32Line()
    {
        QListWidget *list = w->listWidget();
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().contains(QStringLiteral("FAT32VOL")))
                return row;
        return -1;
    }

    QModelIndex indexOf(Node item) { return w->recovery().model->indexFromItem(item); }

    QTemporaryDir dir;
    std::unique_ptr<TestWindow> w;
};

} // namespace

TEST_F(FatGuiTest, ScanListsTheTreeAndTheTickedFolderCopiesBitExact)
{
    const int line = fat32Line();
    ASSERT_GE(line, 0);
    emit w->listWidget()->doubleClicked(w->listWidget()->model()->index(line, 0));
    Node volume = w->recovery().model->item(0, 0);
    ASSERT_TRUE(volume);
    EXPECT_EQ(w->statusLabel()->text(), QStringLiteral("数据重建完毕，请勾选要恢复的数据"));
    Node photos = childNamed(volume, QStringLiteral("照片"));
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->rowCount(), 0) << "folders are listed on double-click";
    emit w->treeView()->doubleClicked(indexOf(photos));
    Node year = childNamed(photos, QStringLiteral("2024年"));
    ASSERT_TRUE(year);

    year->setCheckState(Qt::Checked); // not listed yet: copied from the disk
    EXPECT_EQ(volume->checkState(), Qt::PartiallyChecked);
    const QString out = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    w->folderAnswer = out;
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton);
    EXPECT_EQ(filesBelow(out), QStringList{QStringLiteral("照片/2024年/中文文件名.jpg")});
    EXPECT_EQ(sha256OfFile(out + QStringLiteral("/照片/2024年/中文文件名.jpg")),
              QStringLiteral("df2c97f9e7659a4218d581e2af73932a4213a4b70f2d3c7767911ea3d3347c3c"));
    EXPECT_TRUE(w->statusLabel()->text().startsWith(QStringLiteral("复制数据完毕，请检查恢复出来的数据")))
        << w->statusLabel()->text().toStdString();
}

TEST_F(FatGuiTest, DeletedFilesAppearAtTheirOldPathsAndCopy)
{
    const int line = fat32Line();
    ASSERT_GE(line, 0);
    w->listWidget()->setCurrentRow(line);
    w->RecoveryDelFiel();
    NodeModel *model = w->recovery().model;
    ASSERT_EQ(model->rowCount(), 2);
    Node deleted = model->item(1, 0);
    EXPECT_EQ(deleted->text(), QStringLiteral("删除过的文件"));
    Node report = childNamed(deleted, QStringLiteral("Deleted Long Name Report.doc"));
    Node notes = childNamed(childNamed(deleted, QStringLiteral("docs")), QStringLiteral("old-notes.txt"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(notes);
    report->setCheckState(Qt::Checked);
    notes->setCheckState(Qt::Checked);
    const QString out = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    w->folderAnswer = out;
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton);
    EXPECT_EQ(filesBelow(out), (QStringList{QStringLiteral("删除过的文件/Deleted Long Name Report.doc"),
                                            QStringLiteral("删除过的文件/docs/old-notes.txt")}));
    EXPECT_EQ(sha256OfFile(out + QStringLiteral("/删除过的文件/Deleted Long Name Report.doc")),
              QStringLiteral("bb3da628fe191dcc7fae2be143502b7e759d90a336f9365fa7f5efde2c1553a2"));
}
