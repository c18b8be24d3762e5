// Going back to the disk list (or 刷新磁盘) closes the scanned disk; the tree's preview, folder
// listing and size computation open it again, or say that it is gone and show nothing stale.
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include "Painter.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include "tree/NodeModel.h"
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

class ReopenDiskGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(fixturePath(QStringLiteral("demo.img"))))
            GTEST_SKIP() << "demo disk image not unpacked";
        // The window reads the disk through a link the test can take away.
        disk = dir.path() + QStringLiteral("/disk.img");
        ASSERT_TRUE(QFile::link(fixturePath(QStringLiteral("demo.img")), disk));
        w = std::make_unique<TestWindow>(QStringList{disk}, dir.path() + QStringLiteral("/data"));
        w->show();
        QListWidget *list = w->listWidget();
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().contains(QStringLiteral("演示盘")))
                emit list->doubleClicked(list->model()->index(row, 0));
        volume = w->recovery().model->item(0, 0);
        ASSERT_TRUE(volume);
        docs = childNamed(volume, QStringLiteral("文档"));
        ASSERT_TRUE(docs);
        emit w->treeView()->doubleClicked(index(docs));
        ASSERT_TRUE(childNamed(docs, QStringLiteral("readme.txt")));
    }

    void backToTheDiskList()
    {
        auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(1); // the user looks at the tree, then goes back to the list
        tabs->setCurrentIndex(0);
        ASSERT_EQ(w->recovery().session.hDevice, kInvalidHandle);
    }
    QModelIndex index(Node item) { return w->recovery().model->indexFromItem(item); }

    QTemporaryDir dir;
    QString disk;
    std::unique_ptr<TestWindow> w;
    Node volume = nullptr;
    Node docs = nullptr;
};

} // namespace

TEST_F(ReopenDiskGui, PreviewListingAndSizeReadTheScannedDiskAgain)
{
    backToTheDiskList();
    emit w->treeView()->clicked(index(childNamed(docs, QStringLiteral("readme.txt"))));
    EXPECT_TRUE(w->painterWindow()->isVisible());
    EXPECT_EQ(w->painterWindow()->label()->text(), QStringLiteral("Velmo demo disk. Plain ASCII text.\n"));

    backToTheDiskList();
    Node work = childNamed(volume, QStringLiteral("工作"));
    ASSERT_TRUE(work);
    emit w->treeView()->doubleClicked(index(work));
    EXPECT_TRUE(childNamed(work, QStringLiteral("归档.zip")));

    backToTheDiskList();
    work->setCheckState(Qt::Checked); // its subfolders are not listed yet: sized from the records
    w->SelectedFileSize();
    EXPECT_EQ(w->recovery().size.selectedBytes, 180000u + 11722u + 33u + 47u);
    EXPECT_TRUE(w->notices.isEmpty()) << w->notices.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ReopenDiskGui, AGoneDiskIsSaidAndNothingStaleShows)
{
    emit w->treeView()->clicked(index(childNamed(docs, QStringLiteral("readme.txt"))));
    ASSERT_TRUE(w->painterWindow()->isVisible());
    backToTheDiskList();
    ASSERT_TRUE(QFile::remove(disk)); // the disk is unplugged

    emit w->treeView()->clicked(index(childNamed(docs, QStringLiteral("会议纪要-GBK.txt"))));
    EXPECT_FALSE(w->painterWindow()->isVisible()); // not the previous file's text
    ASSERT_EQ(w->notices.size(), 1);
    EXPECT_TRUE(w->notices.first().contains(QStringLiteral("无法打开"))) << w->notices.first().toStdString();

    docs->setCheckState(Qt::Checked);
    w->SelectedFileSize();
    EXPECT_EQ(w->notices.size(), 2);
    EXPECT_EQ(w->recovery().size.selectedBytes, 0u);
    EXPECT_EQ(w->recovery().idle, 1);
}

// Another disk under the scanned disk's number (a stick swapped for another) is not read for the
// old tree: the list no longer shows the scanned line there.
TEST_F(ReopenDiskGui, ADifferentDiskInItsPlaceIsNotRead)
{
    if (!QFile::exists(fixturePath(QStringLiteral("mbr.img"))))
        GTEST_SKIP() << "mbr.img not unpacked";
    ASSERT_TRUE(QFile::remove(disk));
    ASSERT_TRUE(QFile::link(fixturePath(QStringLiteral("mbr.img")), disk));
    backToTheDiskList(); // the refresh lists the other disk

    emit w->treeView()->clicked(index(childNamed(docs, QStringLiteral("readme.txt"))));
    EXPECT_FALSE(w->painterWindow()->isVisible());
    ASSERT_EQ(w->notices.size(), 1);
    EXPECT_TRUE(w->notices.first().contains(QStringLiteral("已更换"))) << w->notices.first().toStdString();
    EXPECT_EQ(w->recovery().session.hDevice, kInvalidHandle);
}
