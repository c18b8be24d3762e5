// The find field above the tree: a glob typed and Enter lists the matching rows with their full
// path (folders listed as needed); clicking a result selects that row in the tree.
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include "tree/NodeModel.h"
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

TEST(FindGui, GlobListsDeepRowsAndAResultSelectsItsRow)
{
    if (!QFile::exists(fixturePath(QStringLiteral("ntfs-tree.img"))))
        GTEST_SKIP() << "ntfs-tree.img not unpacked";
    QTemporaryDir dir;
    TestWindow w({fixturePath(QStringLiteral("ntfs-tree.img"))}, dir.path() + QStringLiteral("/data"));
    w.show();
    emit w.listWidget()->doubleClicked(w.listWidget()->model()->index(0, 0));
    ASSERT_GT(w.recovery().model->rowCount(), 0);

    auto *edit = w.findChild<QLineEdit *>(QStringLiteral("FindEdit"));
    auto *results = w.findChild<QListWidget *>(QStringLiteral("FindResults"));
    ASSERT_TRUE(edit && results);
    EXPECT_FALSE(results->isVisible());

    edit->setText(QStringLiteral("最深.BIN")); // any case; the folder six deep was never opened
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(results->count(), 1);
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(results->item(0)->text(), QStringLiteral("目录树 128.00/a/b/c/d/e/f/最深.bin"));

    const QRect place = results->visualItemRect(results->item(0));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, place.center());
    const QModelIndex current = w.treeView()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.data().toString(), QStringLiteral("最深.bin"));
    EXPECT_EQ(current.parent().data().toString(), QStringLiteral("f"));
    EXPECT_TRUE(w.treeView()->isExpanded(current.parent()));
    saveShot(&w, "find.png");

    edit->setText(QStringLiteral("no-such-name-*.xyz"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(results->count(), 0);
    EXPECT_FALSE(results->isVisible());
    EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("未找到"))) << w.statusLabel()->text().toStdString();
}
