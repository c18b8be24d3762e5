// The lost-partition search in the window: its progress window shows the whole search's
// progress and a stop button; the stop keeps the volumes found until then.
#include "GuiTestSupport.h"
#include "ScanProgress.h"
#include "TestSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The stop button is pressed once the search has found a volume; closing the window by hand
// stops a search the same way (tried on the second run).
TEST(LostSearchStopGui, StopButtonAndClosingKeepWhatWasFound)
{
    const QString lost = fixturePath(QStringLiteral("lost.img"));
    if (!QFile::exists(lost))
        GTEST_SKIP() << "lost disk image not unpacked";
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing the window" : "stop button");
        QTemporaryDir dir;
        TestWindow w({lost}, dir.path() + QStringLiteral("/data"));
        w.show();
        ScanProgress *progress = w.scanProgressWindow();
        bool buttonShown = false;
        bool closeButtonShown = false;
        QString timeText;
        int foundAtStop = -1;
        w.onProcessEvents = [&] {
            buttonShown = buttonShown || progress->stopButton()->isVisible();
            closeButtonShown = closeButtonShown || (progress->windowFlags() & Qt::WindowCloseButtonHint);
            timeText = progress->timeLeftLabel()->text();
            if (foundAtStop < 0 && !w.recovery().volumeRunSets.isEmpty()) {
                foundAtStop = w.recovery().volumeRunSets.size();
                if (byClosing) {
                    QCloseEvent close;
                    QCoreApplication::sendEvent(progress, &close); // as from the window's close button
                } else {
                    progress->stopButton()->click();
                }
            }
        };
        const int row = lineStartingWith(w.listWidget(), QStringLiteral("物理盘"));
        ASSERT_GE(row, 0);
        emit w.listWidget()->doubleClicked(w.listWidget()->model()->index(row, 0));

        EXPECT_TRUE(buttonShown);
        EXPECT_TRUE(closeButtonShown);
        EXPECT_FALSE(progress->windowFlags() & Qt::WindowCloseButtonHint) << "other scans cannot be closed";
        EXPECT_TRUE(timeText.startsWith(QStringLiteral("总进度"))) << timeText.toStdString();
        ASSERT_GE(foundAtStop, 1);
        EXPECT_EQ(w.recovery().model->rowCount(), foundAtStop);
        EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("丢失分区搜索已终止")))
            << w.statusLabel()->text().toStdString();
        EXPECT_FALSE(progress->isVisible()) << "the window closes when the search has wound down";
        EXPECT_FALSE(progress->stopButton()->isVisible());
    }
}
