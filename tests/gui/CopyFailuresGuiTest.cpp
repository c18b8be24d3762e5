// The copy window after a copy that failed in part: the closing text is shown whole and every
// failed file is listed; the next copy starts with the plain window again.
#include "CopyFileProgress.h"
#include "GuiTestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CopyFailuresGui, TheClosingTextIsWholeAndTheFailedFilesAreListed)
{
    QTemporaryDir dir;
    TestWindow w({writeSmallMbrImage(dir.path())}, dir.path() + "/data");
    CopyFileProgress *window = w.copyProgressWindow();
    Recovery &r = w.recovery();
    // The summary is long on purpose, so the label has to wrap it and grow to show all of it.
    const QString summary = QStringLiteral("复制数据未完成：写入 3 个文件，失败 5 个，2109440 字节无法读取（已填零），"
                                           "失败的文件列在 velmo-failed.txt，请检查恢复出来的数据！！！");
    r.copy.failedFiles = 5;
    // Each failed name holds an escape byte. The check on lines[0] expects it written out as the
    // text \x1b, followed by a full-width colon and the reason.
    for (int i = 0; i < 5; ++i)
        r.copy.copyFailures.push_back({QStringLiteral("docs/f%1\x1b[31m.bin").arg(i),
                                  QStringLiteral("its data goes on past the end of the disk: cut there"), 4096});
    w.begin(ProgressJob::Copy);
    w.end(summary);
    QLabel *label = window->completeLabel();
    EXPECT_EQ(label->text(), summary);
    EXPECT_TRUE(label->wordWrap());
    // The height the wrapped text needs at the label's width must fit inside the label, or part of
    // the summary would be hidden.
    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "the closing text is cut";
    EXPECT_LE(label->geometry().bottom(), window->height());
    const QPlainTextEdit *list = window->failureList();
    EXPECT_TRUE(list->isVisible());
    const QStringList lines = list->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("docs/f0\\x1b[31m.bin："))) << qPrintable(lines[0]);
    EXPECT_LE(list->geometry().bottom(), window->height());

    // A second copy with no failures hides the list and brings the window back to its 300-pixel
    // height. An empty end text shows the standard completeText.
    r.copy.failedFiles = 0;
    r.copy.copyFailures.clear();
    w.begin(ProgressJob::Copy);
    w.range(0, 10);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(window->height(), 300);
    w.end(QString());
    EXPECT_EQ(label->text(), CopyFileProgress::completeText());
    window->hide();
}
