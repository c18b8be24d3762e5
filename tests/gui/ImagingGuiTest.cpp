// "创建磁盘镜像" on a list line: the imaging window shows the run, "停止" stops it with image and
// map consistent, the same file given again goes on to the end; an image without its map is
// refused.
#include "GuiTestSupport.h"
#include "ImagingProgress.h"
#include "ImagingSupport.h"
#include "TestSupport.h"

#include "platform/images/RescueMap.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QAction *listAction(TestWindow &w, const QString &text)
{
    for (QAction *a : w.listWidget()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

TEST(ImagingGui, TheListActionImagesStopsAndGoesOnAndRefusesAnImageWithoutItsMap)
{
    const QString fixture = fixturePath(QStringLiteral("ntfs-tree.img"));
    if (!QFileInfo::exists(fixture))
        GTEST_SKIP() << "fixture missing";
    QTemporaryDir dir;
    TestWindow w({fixture}, dir.filePath(QStringLiteral("data")));
    QAction *action = listAction(w, QStringLiteral("创建磁盘镜像"));
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(w.listWidget()->count(), 2);
    w.listWidget()->setCurrentRow(1); // the disk line
    const QString image = dir.filePath(QStringLiteral("gui.img"));
    w.imageFileAnswer = image;
    ImagingProgress *window = w.imagingProgressWindow();

    // "停止" as soon as the window lets events through.
    QTimer::singleShot(0, window, [window] { window->stopButton()->click(); });
    action->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->resultLabel()->text().startsWith(QStringLiteral("已停止"))) << window->resultLabel()->text().toStdString();
    RescueMap map;
    QString error;
    ASSERT_TRUE(loadRescueMap(image + QStringLiteral(".map"), 0, map, error)) << error.toStdString();
    EXPECT_NE(map.currentStatus, rescue::kFinished);
    EXPECT_LT(map.bytesWith(rescue::kFinished), map.size());

    action->trigger();
    EXPECT_EQ(window->resultLabel()->text(), QStringLiteral("镜像完成，所有数据都已读出。"));
    EXPECT_EQ(window->stopButton()->text(), QStringLiteral("关闭"));
    EXPECT_TRUE(readWholeFile(image) == readWholeFile(fixture));
    EXPECT_TRUE(w.recovery().idle == 1);

    const QString lone = dir.filePath(QStringLiteral("lone.img"));
    QFile f(lone);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    w.imageFileAnswer = lone;
    action->trigger();
    ASSERT_EQ(w.notices.size(), 1);
    EXPECT_TRUE(w.notices[0].startsWith(QStringLiteral("创建磁盘镜像: "))) << w.notices[0].toStdString();
    EXPECT_TRUE(w.notices[0].contains(QStringLiteral("不会覆盖")));
    EXPECT_EQ(readWholeFile(lone), QByteArray("keep"));
    window->stopButton()->click(); // closes the window after the run
    EXPECT_FALSE(window->isVisible());
}
