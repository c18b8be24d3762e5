// The main window over real disk images: list, refresh wiring, permission notice, slot table,
// context menus, working files.
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include "CopyFileProgress.h"
#include "Prompt.h"
#include "ScanProgress.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProcess>
#include "tree/NodeModel.h"
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// kFormTitle is the title expected when no line could be listed, as in the missing-image case;
// kOpenTitle is the one expected once disks are listed.
const QString kFormTitle = QStringLiteral("Velmo数据恢复软件   -Tarn科技");
const QString kOpenTitle = QStringLiteral("Velmo数据恢复软件v2.7   -Tarn科技");

// Collects the item texts in row order; an empty list gives an empty QStringList.
QStringList listTexts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The lines `velmo-cli list` prints for these disks, without their row numbers.
QStringList cliList(const QStringList &disks)
{
    QStringList args;
    for (const QString &d : disks)
        args << QStringLiteral("--disk") << d;
    args << QStringLiteral("list");
    QProcess cli;
    cli.start(binaryPath(QStringLiteral("velmo-cli")), args);
    // The single text line returned after 60 seconds can never equal the window's lines, so a hung
    // tool fails the comparison with a readable message instead of an empty list.
    if (!cli.waitForFinished(60000))
        return {QStringLiteral("velmo-cli did not finish")};
    QStringList out;
    // SkipEmptyParts drops the empty piece after the final newline, which would otherwise count as
    // an extra line.
    const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        // Each line is "number<TAB>text": for "0\tdisk" the tab is at 1, left(1) is "0" and mid(2)
        // keeps "disk". A line without a tab gives -1, left(-1) is the whole line, and the number
        // check fails.
        const int tab = lines[i].indexOf(QLatin1Char('\t'));
        // Numbers must start at 0 and rise by one per line, the same numbering the window stores
        // in each item's UserRole.
        EXPECT_EQ(lines[i].left(tab), QString::number(i));
        out << lines[i].mid(tab + 1);
    }
    return out;
}

// Each test gets its own temporary folder; data() names a subfolder inside it where the window
// keeps its working files.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString data() const { return dir.path() + QStringLiteral("/data"); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(MainWindowTest, ListShowsTheSameLinesAsTheCli)
{
    // The small MBR image written here is always present; the two fixtures are added only when
    // they exist on this machine.
    QStringList disks = {writeSmallMbrImage(dir.path())};
    for (const char *name : {"mbr.img", "gpt.img"})
        if (QFile::exists(fixturePath(QLatin1String(name))))
            disks << fixturePath(QLatin1String(name));
    TestWindow w(disks, data());
    QStringList shown = listTexts(w.listWidget());
    EXPECT_GE(shown.size(), 3); // two partitions and the disk
    // The window adds each line's file system and image name; the rest is the CLI's line.
    shown.replaceInStrings(QRegularExpression(QStringLiteral("(  [^ \\[]+)?  \\[[^\\]]*\\]")), QString());
    EXPECT_EQ(shown, cliList(disks));
    for (int i = 0; i < w.listWidget()->count(); ++i) {
        // UserRole carries the same row number the command-line tool prints, so a row can be
        // mapped back to its disk or partition.
        EXPECT_EQ(w.listWidget()->item(i)->data(Qt::UserRole).toInt(), i);
        EXPECT_FALSE(w.listWidget()->item(i)->icon().isNull());
    }
    EXPECT_EQ(w.windowTitle(), kOpenTitle);
    EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("双击需要恢复的盘,开始扫描恢复数据"));
    EXPECT_FALSE(w.promptWindow()->isVisible());
}

TEST_F(MainWindowTest, ReloadRefreshesOnceOnReleaseOnly)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    w.show();
    auto *reload = w.findChild<QPushButton *>(QStringLiteral("ReloadButton"));
    ASSERT_TRUE(reload);
    // A press alone must not refresh; only the release does.
    QTest::mousePress(reload, Qt::LeftButton);
    EXPECT_EQ(w.refreshes, 0);
    QTest::mouseRelease(reload, Qt::LeftButton);
    EXPECT_EQ(w.refreshes, 1);
    // A full click counts once more, not twice, so the clicked and released slots do not both
    // refresh.
    QTest::mouseClick(reload, Qt::LeftButton);
    EXPECT_EQ(w.refreshes, 2);
    // The small image lists two partitions and the disk. Two refreshes that appended would show 9
    // lines, so the list is cleared before it is refilled.
    EXPECT_EQ(w.listWidget()->count(), 3); // rebuilt, not appended
}

TEST_F(MainWindowTest, OnlyTheListPageRefreshes)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Moving to the tree page does not refresh; returning to the list page refreshes once.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(w.refreshes, 0);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(w.refreshes, 1);
}

// A missing image is no permission problem: the notice names it and why, and the
// run-as-administrator picture stays closed.
TEST_F(MainWindowTest, AMissingImageIsNamedNotTakenForAPermissionProblem)
{
    const QString missing = dir.path() + QStringLiteral("/missing.img");
    QString noticeText;
    // A modal notice opened during construction would block the constructor, so a 10 ms timer
    // polls for the active message box, records its text and closes it.
    QTimer closer; // the notice is modal, shown while the window is built: answer it as a user would
    QObject::connect(&closer, &QTimer::timeout, [&noticeText] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            noticeText = box->text();
            box->close();
        }
    });
    closer.start(10);
    TestWindow w({missing}, data());
    // Stopped right after construction so the timer cannot close notices raised later in the test.
    closer.stop();
    EXPECT_EQ(w.listWidget()->count(), 0);
    // The plain form title shows that nothing was opened.
    EXPECT_EQ(w.windowTitle(), kFormTitle);
    EXPECT_FALSE(w.promptWindow()->isVisible());
    EXPECT_TRUE(noticeText.contains(missing)) << noticeText.toStdString();

    // Closing the main window ends the program.
    w.show();
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    // On timeout the loop exits with 1, so a window that does not end the program fails the check
    // below instead of blocking.
    QTimer::singleShot(5000, qApp, [] { qApp->exit(1); }); // never hang the suite
    EXPECT_EQ(qApp->exec(), 0);
}

TEST_F(MainWindowTest, SlotsAreDeclaredInTableOrder)
{
    const QStringList expected = {
        "GetHDevice()", "showTip()", "on_ReloadButton_released()", "SelectedFileSize()", "on_ScanButton_clicked()",
        "on_listWidget_clicked(QModelIndex)", "on_listWidget_doubleClicked(QModelIndex)",
        "on_treeView_doubleClicked(QModelIndex)", "ergodicAllItemCopy()", "ergodicItemCopy(Node,QString)",
        "FulScanRecovery()", "on_SaveFileButton_clicked()", "on_treeView_clicked(QModelIndex)", "StopFileSize()",
        "RecoveryDelFiel()", "on_tabWidget_currentChanged(int)", "on_ReloadButton_clicked()",
        "on_ReloadButton_pressed()"};
    // methodOffset skips QMainWindow's inherited methods, so only MainWindow's own slots are
    // listed, in declaration order. Signatures are compared exactly as spelled, so renaming or
    // reordering a slot fails here.
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QStringList declared;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Slot)
            declared << QString::fromLatin1(meta.method(i).methodSignature());
    EXPECT_EQ(declared, expected);
}

TEST_F(MainWindowTest, ContextMenusAndTheirSlots)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    auto texts = [](const QWidget *view) {
        QStringList out;
        for (const QAction *a : view->actions())
            out << a->text();
        return out;
    };
    // The context menu entries are the widgets' actions in insertion order; ActionsContextMenu
    // below makes those actions the whole menu.
    EXPECT_EQ(texts(w.listWidget()), (QStringList{"恢复删除过的文件", "获取句柄", "按文件类型恢复", "终止按文件类型恢复",
                                                    "创建磁盘镜像", "打开扫描结果"}));
    EXPECT_EQ(texts(w.treeView()), (QStringList{"复制勾选的文件", "计算选中文件的大小", "终止计算文件大小", "以前的版本",
                                                  "检查文件完整性", "保存扫描结果", "打开扫描结果"}));
    EXPECT_EQ(w.treeView()->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(w.listWidget()->contextMenuPolicy(), Qt::ActionsContextMenu);

    // The flag is set first so the trigger visibly clears it; index 2 is the third tree action.
    w.recovery().size.sizeCalcEnabled = 1;
    w.treeView()->actions().at(2)->trigger(); // stop computing the size
    EXPECT_EQ(w.recovery().size.sizeCalcEnabled, 0);
}

TEST_F(MainWindowTest, FormAndTreeLayout)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    // Object names are checked one by one; the streamed name tells which child is missing.
    for (const char *name : {"centralWidget", "horizontalLayout_2", "verticalLayout_3", "ScanButton", "ReloadButton",
                             "SaveFileButton", "tabWidget", "tab", "horizontalLayout", "listWidget", "tab_3",
                             "horizontalLayout_3", "treeView", "statusBar"})
        EXPECT_TRUE(w.findChild<QObject *>(QLatin1String(name))) << name;
    const struct {
        const char *name, *text;
    } buttons[] = {{"ScanButton", "扫描恢复"}, {"ReloadButton", "刷新磁盘"}, {"SaveFileButton", "保存文件"}};
    for (const auto &b : buttons) {
        auto *button = w.findChild<QPushButton *>(QLatin1String(b.name));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
        EXPECT_FALSE(button->icon().isNull()) << b.name;
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        // The tooltip is expected to be rich text carrying this colour code.
        EXPECT_TRUE(button->toolTip().contains(QStringLiteral("#ffaa00")));
    }
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.listWidget()->iconSize(), QSize(50, 50));

    QTreeView *tree = w.treeView();
    ASSERT_EQ(tree->model(), static_cast<QAbstractItemModel *>(w.recovery().model));
    EXPECT_EQ(tree->model()->columnCount(), 11);
    // Columns 2 to 8 start hidden at width 0.
    for (int column = 2; column <= 8; ++column)
        EXPECT_EQ(tree->columnWidth(column), 0) << column;
    // At the default size the name, size and date columns fit the tree: no sideways scrolling,
    // the date's longest text has room.
    w.resize(780, 580);
    w.show();
    w.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    // Lets the layout give the tree its real width and column widths before they are measured.
    QApplication::processEvents();
    int shown = 0;
    for (int column = 0; column < 11; ++column)
        shown += tree->columnWidth(column);
    // The sum of every column's width must fit the viewport; a wider sum would show a horizontal
    // scroll bar.
    EXPECT_LE(shown, tree->viewport()->width());
    // Column 9 must fit the widest date text, and column 10 the longest status text below, in the
    // tree's own font.
    EXPECT_GE(tree->columnWidth(9), tree->fontMetrics().horizontalAdvance(QStringLiteral("2024/12/31 23:59:59")));
    EXPECT_GE(tree->columnWidth(0), 200);
    EXPECT_GE(tree->columnWidth(10), tree->fontMetrics().horizontalAdvance(QStringLiteral("可能已覆盖")));
    // Column 8 is fixed, so users cannot drag it back open.
    EXPECT_EQ(tree->header()->sectionResizeMode(8), QHeaderView::Fixed);
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w.statusLabel()->parentWidget(), w.statusBar());
}

TEST_F(MainWindowTest, DesktopWidthDecidesTheWindowSize)
{
    const struct {
        int width;
        bool fixed;
    } cases[] = {{599, false}, {600, true}, {700, true}, {800, true}, {801, false}, {1280, false}};
    for (const auto &c : cases) {
        const QSize size = MainWindow::fixedSizeForDesktop(QSize(c.width, 480));
        EXPECT_EQ(size.isValid(), c.fixed) << c.width;
        if (c.fixed) {
            // A fixed size equals the desktop size passed in, height included.
            EXPECT_EQ(size, QSize(c.width, 480));
        }
    }
}

TEST_F(MainWindowTest, WorkingFilesAreCreatedOnceAndLeftAlone)
{
    const QString disk = writeSmallMbrImage(dir.path());
    { TestWindow first({disk}, data()); }
    for (const char *name : {"temp", "temp3", "temp4"}) {
        QFile file(data() + "/" + name);
        EXPECT_TRUE(file.exists()) << name;
        EXPECT_EQ(file.size(), 0) << name;
    }
    // temp2 is the only one created with content; the others start empty.
    EXPECT_GT(QFile(data() + "/temp2").size(), 0); // the preview background

    // Three files are rewritten with known text and temp4 is removed, so the second start must
    // keep existing files untouched and recreate only the missing one.
    for (const char *name : {"temp", "temp2", "temp3"}) {
        QFile file(data() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("kept ") + name);
    }
    QFile::remove(data() + "/temp4");
    { TestWindow second({disk}, data()); }
    for (const char *name : {"temp", "temp2", "temp3"}) {
        QFile file(data() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("kept ") + name);
    }
    EXPECT_TRUE(QFile::exists(data() + "/temp4"));
}

TEST_F(MainWindowTest, DoubleClickScansTheLineAndEndsOnTheTreePage)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    w.show();
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QListWidget *list = w.listWidget();
    ASSERT_GE(list->count(), 1);
    // The signal is emitted directly, which runs the scan synchronously before the checks below.
    emit list->doubleClicked(list->model()->index(0, 0));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_FALSE(w.scanProgressWindow()->isVisible());
    // idle back at 1 means the scan has ended and the window accepts new work.
    EXPECT_EQ(w.recovery().idle, 1);
}

TEST_F(MainWindowTest, FileTypeIconsAreSharedPerExtension)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    // Icons are shared per extension, ignoring case, so report.TXT and notes.txt get the same
    // cacheKey.
    const QIcon a = w.fileTypeIcon(QStringLiteral("report.TXT"));
    const QIcon b = w.fileTypeIcon(QStringLiteral("notes.txt"));
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_FALSE(a.isNull());
    // Names without an extension share one icon.
    EXPECT_EQ(w.fileTypeIcon(QStringLiteral("README")).cacheKey(), w.fileTypeIcon(QStringLiteral("Makefile")).cacheKey());
    EXPECT_FALSE(w.fileTypeIcon(QStringLiteral("a/b\\c:*?.zip")).isNull()); // any name is fine: no file is made
    EXPECT_FALSE(w.folderIcon().isNull());
    EXPECT_FALSE(w.driveIcon().isNull());
}

TEST_F(MainWindowTest, HeaderSortKeepsVolumeRowsInScanOrder)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    NodeModel *model = w.recovery().model;
    // Volumes are added B then A, each with children out of name order.
    for (const char *volume : {"B盘", "A盘"}) {
        Node row = model->appendRow(NodeRow(QString::fromUtf8(volume)));
        for (const char *child : {"b.txt", "c.txt", "a.txt"})
            row->appendRow(NodeRow(QLatin1String(child)));
    }
    QHeaderView *header = w.treeView()->header();
    EXPECT_TRUE(header->sectionsClickable());
    EXPECT_TRUE(header->isSortIndicatorShown());
    header->setSortIndicator(0, Qt::AscendingOrder);
    // After both clicks the last order is descending. Top-level volume rows keep their scan order
    // (B, A) while each volume's children are sorted by name.
    header->setSortIndicator(0, Qt::DescendingOrder);
    auto names = [](Node parent) {
        QStringList out;
        for (int i = 0; i < parent->rowCount(); ++i)
            out << parent->child(i)->text();
        return out;
    };
    EXPECT_EQ(model->item(0)->text(), QStringLiteral("B盘"));
    EXPECT_EQ(model->item(1)->text(), QStringLiteral("A盘"));
    EXPECT_EQ(names(model->item(0)), (QStringList{"c.txt", "b.txt", "a.txt"}));
    EXPECT_EQ(names(model->item(1)), (QStringList{"c.txt", "b.txt", "a.txt"}));

    // With idle at 0 the ascending click leaves the children in their descending order.
    w.recovery().idle = 0; // no sorting under a running operation
    header->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(names(model->item(0)), (QStringList{"c.txt", "b.txt", "a.txt"}));
    // Restored so the fixture's window is left in its normal state.
    w.recovery().idle = 1;
}

TEST_F(MainWindowTest, ScanButtonWithoutAChosenLineAsksForOne)
{
    TestWindow w({writeSmallMbrImage(dir.path())}, data());
    w.show();
    // -1 clears the current row, so the scan button has no line to use.
    w.listWidget()->setCurrentRow(-1);
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("ScanButton")), Qt::LeftButton);
    EXPECT_EQ(w.notices, QStringList{QStringLiteral("温馨提示: 请先选择需要恢复的盘")});
    // No scan started: the window stays idle and only the notice was recorded.
    EXPECT_EQ(w.recovery().idle, 1);

    w.listWidget()->setCurrentRow(0); // the scan button scans the current line
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("ScanButton")), Qt::LeftButton);
    EXPECT_EQ(w.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->currentIndex(), 1);
    EXPECT_EQ(w.recovery().model->rowCount(), 1);
}
