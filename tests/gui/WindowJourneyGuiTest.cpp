// What a new user meets in the window: stopping a carve, the copy's total bar and end texts,
// progress texts that agree with the bars.
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include "CopyFileProgress.h"
#include "Painter.h"
#include "ScanProgress.h"
#include "WindowPlacement.h"
#include "TreeViewLook.h"
#include "tree/TreeModel.h"

#include <QAction>
#include <QDir>
#include <QScreen>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include "tree/NodeModel.h"
#include <gtest/gtest.h>

namespace {

} // namespace

// The carve's window has a "停止" button: pressing it ends the carve with what was found, and
// the stale whole-job text of an earlier search is gone.
TEST(WindowJourney, CarvingStopsFromItsWindowAndKeepsWhatWasFound)
{
    const QString image = fixturePath(QStringLiteral("carve-card.img"));
    if (!QFile::exists(image))
        GTEST_SKIP() << "fixture not unpacked";
    QTemporaryDir dir;
    TestWindow w({image}, dir.path() + QStringLiteral("/data"));
    w.show();
    ScanProgress *progress = w.scanProgressWindow();
    progress->setOverall(1000, 0); // what an earlier lost search left

    QListWidget *list = w.listWidget();
    const int line = lineStartingWith(list, QStringLiteral("物理盘"));
    ASSERT_GE(line, 0);
    list->setCurrentRow(line);
    QString buttonText, overallText;
    bool buttonShown = false;
    int steps = 0;
    w.onProcessEvents = [&] {
        if (!progress->isVisible() || ++steps != 3)
            return;
        buttonShown = progress->stopButton()->isVisible() && progress->stopButton()->isEnabled();
        buttonText = progress->stopButton()->text();
        overallText = progress->timeLeftLabel()->text();
        progress->stopButton()->click();
    };
    actionNamed(list, QStringLiteral("按文件类型恢复"))->trigger();
    w.onProcessEvents = nullptr;

    ASSERT_GE(steps, 3) << "the carve let events through too rarely to be stopped";
    EXPECT_TRUE(buttonShown);
    EXPECT_EQ(buttonText, QStringLiteral("停止"));
    EXPECT_FALSE(overallText.contains(QStringLiteral("100.0%"))) << overallText.toStdString();
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("扫描已终止"))) << w.statusLabel()->text().toStdString();
    EXPECT_EQ(w.recovery().model->rowCount(), 1); // the found files' row, with what was found
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(w.recovery().idle, 1);
    EXPECT_EQ(progress->stopButton()->text(), QStringLiteral("停止搜索")); // the lost search's own text
    EXPECT_FALSE(progress->windowFlags() & Qt::WindowCloseButtonHint);
}

// A finished whole job fills the bar of its last step: the bar and "总进度 100.0%" agree.
TEST(WindowJourney, FinishedSearchFillsTheStepBar)
{
    ScanProgress progress;
    progress.setProgressRange(0, 6916);
    progress.setProgressValue(1);
    progress.setOverall(420, 30);
    EXPECT_EQ(progress.progressBar()->value(), 1);
    progress.setOverall(1000, 0);
    EXPECT_EQ(progress.progressBar()->value(), 6916);
    EXPECT_EQ(progress.timeLeftLabel()->text(), QStringLiteral("总进度 100.0%"));
    progress.clearOverall();
    EXPECT_TRUE(progress.timeLeftLabel()->text().isEmpty());
}

class CopyJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(fixturePath(QStringLiteral("demo.img"))))
            GTEST_SKIP() << "demo disk image not unpacked";
        w = std::make_unique<TestWindow>(QStringList{fixturePath(QStringLiteral("demo.img"))}, dir.path() + "/data");
        w->show();
        QListWidget *list = w->listWidget();
        const int row = lineStartingWith(list, QStringLiteral("disk"));
        ASSERT_GE(row, 0);
        emit list->doubleClicked(list->model()->index(row, 0));
        ASSERT_EQ(w->recovery().model->rowCount(), 1);
        volume = w->recovery().model->item(0, 0);
        out = dir.path() + "/out";
        ASSERT_TRUE(QDir().mkpath(out));
        w->folderAnswer = out;
    }

    void copy() { QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton); }

    QTemporaryDir dir;
    std::unique_ptr<TestWindow> w;
    Node volume;
    QString out;
};

// The copy computes the selection's size itself, so its total bar shows a percentage (never the
// moving block of an unknown range), also for a selection below 1 MiB.
TEST_F(CopyJourney, TotalBarShowsAPercentageWithoutASizeComputedFirst)
{
    Node work = childNamed(volume, QStringLiteral("工作"));
    ASSERT_TRUE(work);
    work->setCheckState(Qt::Checked);
    ASSERT_EQ(w->recovery().size.selectedBytes, 0u); // nobody asked for the size
    QProgressBar *total = w->copyProgressWindow()->totalBar();
    int busy = 0, seen = 0, highest = 0;
    w->onProcessEvents = [&] {
        if (!w->copyProgressWindow()->isVisible())
            return;
        ++seen;
        busy += total->maximum() == 0;
        highest = std::max(highest, total->value());
    };
    copy();
    w->onProcessEvents = nullptr;
    ASSERT_GT(seen, 0);
    EXPECT_EQ(busy, 0);
    EXPECT_GT(w->recovery().size.selectedBytes, 0u);
    EXPECT_GT(highest, 0) << "the bar moved during the copy";
    EXPECT_EQ(total->value(), total->maximum());

    // Again into the same folder: everything is there already, nothing is claimed as copied.
    work->setCheckState(Qt::Unchecked);
    work->setCheckState(Qt::Checked);
    copy();
    const QString end = w->copyProgressWindow()->completeLabel()->text();
    EXPECT_TRUE(end.startsWith(QStringLiteral("没有写入新文件"))) << end.toStdString();
    EXPECT_FALSE(end.contains(QStringLiteral("数据已完全复制完毕"))) << end.toStdString();
    EXPECT_TRUE(w->statusLabel()->text().startsWith(QStringLiteral("没有写入新文件"))) << w->statusLabel()->text().toStdString();
}

// An end text longer than its line wraps and the window grows to show it whole.
TEST(WindowJourney, LongCopyEndTextWraps)
{
    CopyFileProgress window;
    window.finishCopy(QStringLiteral("复制数据未完成：写入 1234 个文件，失败 56 个，跳过 789 个（已存在），"
                                     "1048576 字节无法读取（已填零），失败的文件列在 velmo-失败的文件.txt，请检查恢复出来的数据！！！"));
    window.showFailures({});
    QLabel *end = window.completeLabel();
    EXPECT_TRUE(end->wordWrap());
    EXPECT_GE(end->height(), end->heightForWidth(end->width()));
    EXPECT_LE(end->geometry().bottom(), window.height());
    EXPECT_LE(end->geometry().right(), window.width());

    window.finishCopy(QStringLiteral("复制数据完毕"));
    window.showFailures({});
    EXPECT_EQ(window.size(), QSize(742, 300)); // a short text keeps the window's size
}

// Sorting by 文件大小 compares sizes, not texts ("36B, 92B, 113B", not "113B, 36B, 92B").
TEST_F(CopyJourney, SortingBySizeComparesValues)
{
    Node docs = childNamed(volume, QStringLiteral("文档"));
    ASSERT_TRUE(docs);
    emit w->treeView()->doubleClicked(w->recovery().model->indexFromItem(docs));
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        w->treeView()->header()->setSortIndicator(colSize, order);
        QStringList sizes;
        for (int i = 0; i < docs->rowCount(); ++i)
            if (const QString size = docs->child(i, colSize)->text(); !size.isEmpty())
                sizes << size;
        QStringList expected{"36B", "92B", "113B"};
        if (order == Qt::DescendingOrder)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(sizes, expected);
    }
}

// Enter on a disk-list line scans it; Enter on a file previews it, on a folder lists it.
TEST_F(CopyJourney, EnterScansALineAndPreviewsAFile)
{
    Node docs = childNamed(volume, QStringLiteral("文档"));
    ASSERT_TRUE(docs);
    QTreeView *tree = w->treeView();
    tree->setCurrentIndex(w->recovery().model->indexFromItem(docs));
    QTest::keyClick(tree, Qt::Key_Return);
    Node readme = childNamed(docs, QStringLiteral("readme.txt"));
    ASSERT_TRUE(readme) << "Enter lists a folder";
    EXPECT_TRUE(tree->isExpanded(w->recovery().model->indexFromItem(docs)));
    tree->setCurrentIndex(w->recovery().model->indexFromItem(readme));
    QTest::keyClick(tree, Qt::Key_Enter);
    EXPECT_TRUE(w->painterWindow()->isVisible());
    EXPECT_TRUE(w->painterWindow()->windowTitle().startsWith(QStringLiteral("readme.txt")));

    // Back on the list, Enter scans the current line again.
    w->recovery().model->clear();
    QListWidget *list = w->listWidget();
    list->setCurrentRow(lineStartingWith(list, QStringLiteral("disk")));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(w->recovery().model->rowCount(), 1);
    EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(list->styleSheet().contains(QStringLiteral(":focus")));
}

// The disk list names each partition's file system and the image a line comes from.
TEST_F(CopyJourney, DiskListShowsFileSystemAndImageName)
{
    QListWidget *list = w->listWidget();
    const QString partition = list->item(lineStartingWith(list, QStringLiteral("disk")))->text();
    EXPECT_TRUE(partition.contains(QStringLiteral("64.00MB  NTFS  [demo.img]    "))) << partition.toStdString();
    EXPECT_TRUE(partition.contains(QStringLiteral("[demo.img]"))) << partition.toStdString();
    EXPECT_TRUE(partition.trimmed().endsWith(w->recovery().session.listLines.first().text.right(10).trimmed()));
    const QString disk = list->item(lineStartingWith(list, QStringLiteral("物理盘")))->text();
    EXPECT_TRUE(disk.endsWith(QStringLiteral("[demo.img]"))) << disk.toStdString();
}

// A partly ticked folder's box is drawn differently from a ticked one's; a cut name has a tool
// tip with the whole name.
TEST_F(CopyJourney, PartlyTickedLooksPartlyAndCutNamesHaveTips)
{
    Node docs = childNamed(volume, QStringLiteral("文档"));
    ASSERT_TRUE(docs);
    QTreeView *tree = w->treeView();
    auto boxPicture = [tree](Qt::CheckState state) {
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = QRect(0, 0, 16, 16);
        option.state |= state == Qt::Checked ? QStyle::State_On : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                                                : QStyle::State_Off;
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        tree->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, &painter, tree);
        return image;
    };
    const QImage partly = boxPicture(Qt::PartiallyChecked);
    EXPECT_NE(partly, boxPicture(Qt::Checked));
    EXPECT_NE(partly, boxPicture(Qt::Unchecked));

    auto *delegate = dynamic_cast<WholeTextTipDelegate *>(tree->itemDelegate());
    ASSERT_TRUE(delegate);
    const QModelIndex index = w->recovery().model->indexFromItem(docs);
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = QRect(0, 0, 400, 20);
    EXPECT_FALSE(delegate->textIsCut(option, index));
    option.rect = QRect(0, 0, 30, 20);
    EXPECT_TRUE(delegate->textIsCut(option, index));
}

// The preview says why it shows no content (an empty file, a picture that cannot be decoded),
// and a tiny picture gets a window of a usable size.
TEST(WindowJourney, PreviewSaysWhyItShowsNothingAndTinyPicturesGetRoom)
{
    QTemporaryDir dir;
    const QString background = dir.path() + "/temp2";
    QImage bg(800, 600, QImage::Format_RGB32);
    bg.fill(Qt::white);
    ASSERT_TRUE(bg.save(background, "PNG"));
    const QString path = dir.path() + "/temp";
    auto write = [&path](const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    Painter painter;
    const struct {
        const char *ext;
        QByteArray bytes;
        QString said;
    } cases[] = {
        {"jpg", QByteArray(), Painter::emptyFileText()},
        {"txt", QByteArray(), Painter::emptyFileText()},
        {"png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'), Painter::undecodableImageText()},
        {"jpg", QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(100, '\0'), Painter::undecodableImageText()},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(write(c.bytes));
        painter.load(QStringLiteral("x.") + c.ext, path, QString::fromLatin1(c.ext), background);
        EXPECT_EQ(painter.label()->text(), c.said) << c.ext;
    }

    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    ASSERT_TRUE(tiny.save(path, "PNG"));
    painter.load(QStringLiteral("icon.png"), path, QStringLiteral("png"), background);
    EXPECT_EQ(painter.label()->pixmap(Qt::ReturnByValue).size(), QSize(16, 16)); // shown at its size
    EXPECT_GE(painter.width(), 200);
    EXPECT_GE(painter.height(), 150);
}

// A secondary window opens centred over its owner and whole on the screen, also when the owner
// sits at a screen edge.
TEST(WindowJourney, WindowsOpenOverTheirOwnerAndOnScreen)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    const QRect free = owner.screen()->availableGeometry();
    QWidget window;
    window.resize(200, 100);
    owner.move(free.topLeft() + QPoint(100, 100));
    placeOver(&window, &owner);
    EXPECT_EQ(window.frameGeometry().center(), owner.frameGeometry().center());
    owner.move(free.right() - 50, free.bottom() - 50); // mostly off the screen
    placeOver(&window, &owner);
    EXPECT_TRUE(free.contains(window.frameGeometry())) << window.frameGeometry().x() << "," << window.frameGeometry().y();
}
