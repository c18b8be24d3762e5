// The window's "恢复删除过的文件" action on a partition line builds the deleted-files and lost-path
// rows; ticking a deleted folder and saving copies its files with their original bytes.
#include "GuiTestSupport.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include "tree/NodeModel.h"
#include <QTest>
#include <gtest/gtest.h>

// The test skips when ntfs-deleted.img is not unpacked.
TEST(DeletedGui, RecoverDeletedActionBuildsBothRowsAndATickedDeletedFolderCopies)
{
    const QString image = fixturePath(QStringLiteral("ntfs-deleted.img"));
    if (!QFile::exists(image))
        GTEST_SKIP() << "fixture not unpacked";
    QTemporaryDir dir;
    TestWindow w({image}, dir.path() + QStringLiteral("/data"));
    w.show();

    QListWidget *list = w.listWidget();
    const int partitionLine = lineStartingWith(list, QStringLiteral("disk"));
    ASSERT_GE(partitionLine, 0);
    // The action is looked up on the list while the partition line is current, so it works on that
    // partition.
    list->setCurrentRow(partitionLine);
    QAction *recover = actionNamed(list, QStringLiteral("恢复删除过的文件"));
    ASSERT_TRUE(recover);
    recover->trigger();

    NodeModel *model = w.recovery().model;
    // The action builds both top-level rows, and the lost-path row must have at least one child.
    Node deleted = topLevelRow(model, QStringLiteral("删除过的文件"));
    Node lost = topLevelRow(model, QStringLiteral("丢失路径的目录"));
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(lost);
    EXPECT_GT(lost->rowCount(), 0);
    Node oldSite = rowAtPath(deleted, {QStringLiteral("projects"), QStringLiteral("old-site")});
    ASSERT_TRUE(oldSite);
    // Deleted rows carry their times ($STANDARD_INFORMATION) in the texts of the live rows.
    ASSERT_GT(oldSite->rowCount(), 0);
    // Column 2 must hold a date such as 2023年6月1日, and column 9 a full date and time such as
    // 2023/06/01 12:00:00. A missing cell gives empty text, which fails both patterns.
    for (int i = 0; i < oldSite->rowCount(); ++i) {
        const QString created = oldSite->child(i, 2) ? oldSite->child(i, 2)->text() : QString();
        const QString accessed = oldSite->child(i, 9) ? oldSite->child(i, 9)->text() : QString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^20\\d\\d年\\d{1,2}月\\d{1,2}日$")).match(created).hasMatch())
            << created.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^20\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(accessed).hasMatch())
            << accessed.toStdString();
    }

    // Only one folder under the deleted row is ticked, so the row itself shows as partly checked.
    oldSite->setCheckState(Qt::Checked);
    EXPECT_EQ(deleted->checkState(), Qt::PartiallyChecked);
    const QString out = dir.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    // folderAnswer is the folder the window gets when the save button asks where to write.
    w.folderAnswer = out;
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton);

    // Every deleted file of the folder is written with its original bytes, nothing else.
    QMap<QString, QString> written;
    // Written files are keyed by bare file name and mapped to their SHA-256, whatever subfolder
    // they were written in.
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        written[QFileInfo(path).fileName()] = sha256OfFile(path);
    }
    int expected = 0;
    // Only "file" rows under projects/old-site/ count. Each must be written with the manifest's
    // hash, and the count of 4 must equal the number of written files, so nothing extra was
    // written.
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted"))) {
        if (row.kind != QLatin1String("file") || !row.path.startsWith(QLatin1String("projects/old-site/")))
            continue;
        EXPECT_EQ(written.value(QFileInfo(row.path).fileName()), row.sha256) << row.path.toStdString();
        ++expected;
    }
    EXPECT_EQ(expected, 4);
    EXPECT_EQ(written.size(), expected);
}
