// The window's filter bar, the verdicts computed while the tree is shown, and a scan saved and
// opened again: what the tree shows, what ticking a folder ticks, what the copy writes.
#include "FilterBar.h"
#include "Painter.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "VerdictRunner.h"
#include "tree/NodeModel.h"
#include "tree/TreeModel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The partition line of the demo disk, scanned with "恢复删除过的文件".
void scanDeleted(TestWindow &w)
{
    QListWidget *list = w.listWidget();
    list->setCurrentRow(lineStartingWith(list, QStringLiteral("disk")));
    actionNamed(list, QStringLiteral("恢复删除过的文件"))->trigger();
}

void waitForVerdicts(TestWindow &w)
{
    VerdictRunner *runner = w.verdictRunner();
    for (int i = 0; i < 200 && runner->busy(); ++i)
        QTest::qWait(50);
    ASSERT_FALSE(runner->busy());
}

QStringList filesWritten(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

TEST(FilterVerdictGui, VerdictsComeWhileTheTreeIsShownAndTheFilterNarrowsTicksAndCopy)
{
    const QString image = fixturePath(QStringLiteral("demo.img"));
    if (!QFile::exists(image))
        GTEST_SKIP() << "demo.img not unpacked";
    QTemporaryDir dir;
    TestWindow w({image}, dir.path() + QStringLiteral("/data"));
    w.show();
    scanDeleted(w);
    NodeModel *model = w.recovery().model;
    Node deleted = topLevelRow(model, QStringLiteral("删除过的文件"));
    ASSERT_TRUE(deleted);
    Node photo = rowAtPath(deleted, {QStringLiteral("照片"), QStringLiteral("2022"), QStringLiteral("旧照片1.jpg")});
    ASSERT_TRUE(photo);
    waitForVerdicts(w);
    EXPECT_EQ(model->cellText(photo.id(), colVerdict), QStringLiteral("完好"));
    // The preview says it too.
    emit w.treeView()->clicked(model->indexFromItem(photo));
    EXPECT_TRUE(w.painterWindow()->windowTitle().contains(QStringLiteral("检查结果：完好")))
        << w.painterWindow()->windowTitle().toStdString();

    // Pictures only: the deleted folders keep the pictures, the texts go.
    FilterBar *bar = w.filterBar();
    bar->findChild<QCheckBox *>(QStringLiteral("typeImage"))->setChecked(true);
    QTest::mouseClick(bar->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    EXPECT_TRUE(model->isFiltered());
    EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("符合筛选条件的文件："))) << w.statusLabel()->text().toStdString();
    EXPECT_FALSE(rowAtPath(deleted, {QStringLiteral("文档"), QStringLiteral("旧版说明.txt")}));
    ASSERT_TRUE(rowAtPath(deleted, {QStringLiteral("照片"), QStringLiteral("2022"), QStringLiteral("旧照片1.jpg")}));

    // Ticking the deleted root ticks what is shown; the copy writes exactly that.
    deleted->setCheckState(Qt::Checked);
    const QString out = dir.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    w.folderAnswer = out;
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton);
    const QStringList written = filesWritten(out);
    ASSERT_FALSE(written.isEmpty());
    for (const QString &f : written)
        EXPECT_TRUE(f.endsWith(QStringLiteral(".jpg")) || f.endsWith(QStringLiteral(".png")) || f.startsWith(QStringLiteral("velmo-")))
            << f.toStdString();

    // "全部显示" brings every row back.
    QTest::mouseClick(bar->findChild<QPushButton *>(QStringLiteral("clearButton")), Qt::LeftButton);
    EXPECT_FALSE(model->isFiltered());
    EXPECT_TRUE(rowAtPath(deleted, {QStringLiteral("文档"), QStringLiteral("旧版说明.txt")}));

    // A bad field is named and changes nothing.
    bar->findChild<QLineEdit *>(QStringLiteral("minSizeEdit"))->setText(QStringLiteral("ten"));
    QTest::mouseClick(bar->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    EXPECT_FALSE(model->isFiltered());
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("最小大小"))) << w.statusLabel()->text().toStdString();
}

TEST(FilterVerdictGui, SavedScanOpensAgainWithItsVerdicts)
{
    const QString image = fixturePath(QStringLiteral("demo.img"));
    if (!QFile::exists(image))
        GTEST_SKIP() << "demo.img not unpacked";
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("demo.vscan"));
    QStringList before;
    {
        TestWindow w({image}, dir.path() + QStringLiteral("/data"));
        w.show();
        scanDeleted(w);
        waitForVerdicts(w);
        w.scanFileAnswer = saved;
        actionNamed(w.treeView(), QStringLiteral("保存扫描结果"))->trigger();
        ASSERT_TRUE(QFile::exists(saved)) << w.statusLabel()->text().toStdString();
        before = treeTexts(w.recovery().model);
    }
    TestWindow w({image}, dir.path() + QStringLiteral("/data2"));
    w.show();
    w.scanFileAnswer = saved;
    actionNamed(w.listWidget(), QStringLiteral("打开扫描结果"))->trigger();
    EXPECT_TRUE(w.notices.isEmpty()) << w.notices.join('\n').toStdString();
    EXPECT_EQ(treeTexts(w.recovery().model), before);
    EXPECT_TRUE(before.join('\n').contains(QStringLiteral("完好")));
}
