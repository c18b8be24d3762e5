// "创建磁盘镜像" on a list line: the imaging window shows the run, "停止" stops it with image and
// map consistent, the same file given again goes on to the end; an image without its map is
// refused. The window's retry passes, set while the run goes on, are spent on the bad sectors.
#include "GuiTestSupport.h"
#include "ImagingProgress.h"
#include "ImagingSupport.h"
#include "MemoryPlatform.h"
#include "TestSupport.h"

#include "platform/images/RescueMap.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The main window over an in-memory disk whose reads can fail; notices are kept, not shown.
class MemoryWindow : public MainWindow {
public:
    explicit MemoryWindow(std::unique_ptr<MemoryPlatform> platform) : MainWindow(std::move(platform)) {}
    void information(const QString &title, const QString &text, bool, NoticeButton = NoticeButton::Ok) override
    {
        notices << title + ": " + text;
    }
    QStringList notices;
};

} // namespace

TEST(ImagingGui, TheListActionImagesStopsAndGoesOnAndRefusesAnImageWithoutItsMap)
{
    const QString fixture = fixturePath(QStringLiteral("ntfs-tree.img"));
    if (!QFileInfo::exists(fixture))
        GTEST_SKIP() << "fixture missing";
    QTemporaryDir dir;
    TestWindow w({fixture}, dir.filePath(QStringLiteral("data")));
    QAction *action = actionNamed(w.listWidget(), QStringLiteral("创建磁盘镜像"));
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

TEST(ImagingGui, RetryPassesSetInTheWindowWhileItRunsAreSpentOnTheBadSectors)
{
    ensureQtApp();
    QTemporaryDir dir;
    QByteArray bytes(2 * 1024 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(1 + (i / 512 * 7 + i % 251) % 250);
    const uint64_t flaky = 1024 * 1024 + 5 * 512, bad = 1536 * 1024;
    auto platform = std::make_unique<MemoryPlatform>();
    platform->addDisk(bytes);
    platform->setDataFolder(dir.filePath(QStringLiteral("data")));
    platform->failRangeTimes(flaky, 512, 3); // the copying passes read it twice at most
    platform->failRange(bad, 512);
    MemoryWindow w(std::move(platform));
    QAction *action = actionNamed(w.listWidget(), QStringLiteral("创建磁盘镜像"));
    ASSERT_NE(action, nullptr);
    w.listWidget()->setCurrentRow(w.listWidget()->count() - 1);
    const QString image = dir.filePath(QStringLiteral("retried.img"));
    w.imageFileAnswer = image;
    ImagingProgress *window = w.imagingProgressWindow();
    window->retriesBox()->setValue(0);
    QTimer::singleShot(0, window, [window] { window->retriesBox()->setValue(3); });
    action->trigger();
    ASSERT_TRUE(w.notices.isEmpty()) << w.notices.join(QLatin1Char('\n')).toStdString();

    RescueMap map;
    QString error;
    ASSERT_TRUE(loadRescueMap(image + QStringLiteral(".map"), 0, map, error)) << error.toStdString();
    EXPECT_EQ(map.statusAt(flaky), rescue::kFinished);
    EXPECT_EQ(map.statusAt(bad), rescue::kBad);
    EXPECT_EQ(map.retryPasses, 3);
    EXPECT_EQ(window->resultLabel()->text(),
              QStringLiteral("镜像完成，坏扇区已重试3遍，仍有 512B 读不出（映射文件中标为坏区，恢复时会计为读不出的数据）。"));
    EXPECT_TRUE(readWholeFile(image).mid(int(flaky), 512) == bytes.mid(int(flaky), 512));

    ImagingStatus retrying;
    retrying.pass = ImagingPass::Retry;
    retrying.retryPass = 2;
    retrying.retries = 3;
    EXPECT_EQ(ImagingProgress::passText(retrying), QStringLiteral("7/7 重试第2遍（共3遍）：逐扇区重读坏扇区，从后往前"));
    window->stopButton()->click();
}
