// Two disks in one window: a partition scan of one, then the lost-volume search of the other
// replaces the whole tree.
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QListWidget>
#include "tree/NodeModel.h"
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

QStringList topLevelNames(NodeModel *model)
{
    QStringList names;
    for (int i = 0; i < model->rowCount(); ++i)
        names << model->item(i, 0)->text();
    return names;
}

} // namespace

TEST(SecondScanGui, DiskLineSearchReplacesThePartitionTree)
{
    const QString demo = fixturePath(QStringLiteral("demo.img"));
    const QString lost = fixturePath(QStringLiteral("lost.img"));
    if (!QFile::exists(demo) || !QFile::exists(lost))
        GTEST_SKIP() << "demo or lost disk image not unpacked";
    QTemporaryDir dir;
    TestWindow w({demo, lost}, dir.path() + QStringLiteral("/data"));
    w.show();
    QListWidget *list = w.listWidget();
    NodeModel *model = w.recovery().model;

    const int partition = lineStartingWith(list, QStringLiteral("disk0:"));
    ASSERT_GE(partition, 0);
    emit list->doubleClicked(list->model()->index(partition, 0));
    ASSERT_EQ(model->rowCount(), 1);
    const QString demoVolume = model->item(0, 0)->text();
    EXPECT_GT(model->item(0, 0)->rowCount(), 0);

    const int diskLine = lineStartingWith(list, QStringLiteral("物理盘1"));
    ASSERT_GE(diskLine, 0);
    emit list->doubleClicked(list->model()->index(diskLine, 0));
    const QStringList names = topLevelNames(model);
    EXPECT_FALSE(names.contains(demoVolume));
    EXPECT_EQ(names, (QStringList{QStringLiteral("恢复的分区1"), QStringLiteral("恢复的分区2"),
                                  QStringLiteral("恢复的分区3"), QStringLiteral("恢复的分区4")}));
    for (int i = 0; i < model->rowCount(); ++i)
        EXPECT_GT(model->item(i, 0)->rowCount(), 0) << names[i].toStdString();
    EXPECT_EQ(w.recovery().volumeRunSets.size(), model->rowCount());
    EXPECT_EQ(w.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->currentIndex(), 1);
    EXPECT_EQ(w.recovery().idle, 1);
}
