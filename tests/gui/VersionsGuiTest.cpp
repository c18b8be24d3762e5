// "以前的版本" on a tree row: the window lists the file's distinct versions across the volume and
// its shadow copies, says which differ from the current one, previews and copies one.
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "VersionsWindow.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QListWidget>
#include "tree/NodeModel.h"
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <gtest/gtest.h>

TEST(VersionsGui, ChangedFileShowsEachVersionOnceAndCopiesOne)
{
    if (!QFile::exists(fixturePath(QStringLiteral("vss_2003.raw"))))
        GTEST_SKIP() << "vss_2003.raw not unpacked";
    QTemporaryDir dir;
    TestWindow w({fixturePath(QStringLiteral("vss_2003.raw"))}, dir.path() + QStringLiteral("/data"));
    w.show();
    bool hasAction = false;
    for (QAction *a : w.treeView()->actions())
        hasAction = hasAction || a->text() == QStringLiteral("以前的版本");
    EXPECT_TRUE(hasAction);
    ASSERT_EQ(w.listWidget()->count(), 8); // the partition, its six copies, the disk
    EXPECT_TRUE(w.listWidget()->item(1)->text().contains(QStringLiteral("卷影副本1 2019-06-04 23:43:01")));
    emit w.listWidget()->doubleClicked(w.listWidget()->model()->index(0, 0));
    ASSERT_EQ(w.recovery().model->rowCount(), 1);
    const QString volume = w.recovery().model->item(0)->text();
    const int row = listRowOfScannedVolume(w.recovery(), volume);
    ASSERT_EQ(row, 0);

    // Copy 1 holds an older content (7106 bytes); copies 2..6 hold the current one.
    VersionsWindow versions(w.recovery(), row, QStringLiteral("Текстовый документ.txt"), &w);
    QTableWidget *table = versions.table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("2019-06-04 23:43:01"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("不同"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("1"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("2019-06-04 23:43:32 至 当前"));
    EXPECT_EQ(table->item(1, 2)->text(), QStringLiteral("相同"));
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("2,3,4,5,6,0"));

    versions.show();
    saveShot(&versions, "versions.png");
    table->selectRow(0);
    w.folderAnswer = dir.path();
    versions.copySelected();
    QFile copied(dir.filePath(QStringLiteral("Текстовый документ.txt")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(copied.readAll(), QCryptographicHash::Sha256).toHex(),
              QByteArray("69b65005c7c906519ba06a5f54b4171517ac97b92cd7cae228c2c927471eb5da"));
    // The tree of the main window is the one scanned: the versions ran on a state of their own.
    EXPECT_EQ(w.recovery().model->item(0)->text(), volume);
}

// A copy's tree, then back to the disk list (which closes the disk): the copy opens the disk again
// and still reads the shadow copy, not the volume as it is now (which no longer holds the file).
TEST(VersionsGui, ACopysTreeReadsTheCopyAfterTheListClosedTheDisk)
{
    if (!QFile::exists(fixturePath(QStringLiteral("vss_2003.raw"))))
        GTEST_SKIP() << "vss_2003.raw not unpacked";
    QTemporaryDir dir;
    TestWindow w({fixturePath(QStringLiteral("vss_2003.raw"))}, dir.path() + QStringLiteral("/data"));
    w.show();
    emit w.listWidget()->doubleClicked(w.listWidget()->model()->index(1, 0));
    Node volume = w.recovery().model->item(0);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->text(), QStringLiteral("卷影副本1"));
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setCurrentIndex(0);
    ASSERT_EQ(w.recovery().session.hDevice, kInvalidHandle);
    tabs->setCurrentIndex(1);
    Node file = nullptr;
    for (int i = 0; i < volume->rowCount(); ++i)
        if (volume->child(i)->text() == QStringLiteral("Копия (25) Текстовый документ.txt"))
            file = volume->child(i);
    ASSERT_TRUE(file);
    file->setCheckState(Qt::Checked);
    w.folderAnswer = dir.path();
    w.ergodicAllItemCopy();
    QFile copied(dir.filePath(QStringLiteral("Копия (25) Текстовый документ.txt")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(copied.readAll(), QCryptographicHash::Sha256).toHex(), QByteArray("69b65005c7c906519ba06a5f54b4171517ac97b92cd7cae228c2c927471eb5da"));
}
