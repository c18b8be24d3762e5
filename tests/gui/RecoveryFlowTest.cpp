// A user's road through the window on the demo disk: scan a partition, open folders, preview
// files, tick and copy. Also writes screenshots of both pages when VELMO_SCREENSHOT_DIR is set.
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include "CopyFileProgress.h"
#include "Painter.h"
#include "ScanProgress.h"
#include "disk/SizeText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include "tree/NodeModel.h"
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Files written below `dir`, in all its folders.
int filesBelow(const QString &dir)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && it.next().size())
        ++n;
    return n;
}

class RecoveryFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(fixturePath(QStringLiteral("demo.img"))))
            GTEST_SKIP() << "demo disk image not unpacked";
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<TestWindow>(QStringList{fixturePath(QStringLiteral("demo.img"))}, dir.path() + "/data");
        w->resize(780, 580);
        w->show();
        saveShot(w.get(), "list.png");
    }

    // Double-clicks the partition line of the NTFS volume and returns its tree row.
    Node scanVolume()
    {
        QListWidget *list = w->listWidget();
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().contains(QStringLiteral("演示盘"))) {
                emit list->doubleClicked(list->model()->index(row, 0));
                return w->recovery().model->item(0, 0);
            }
        return nullptr;
    }

    QModelIndex indexOf(Node item) { return w->recovery().model->indexFromItem(item); }

    // Ticks `item` and makes the folder the copy is told to write to.
    QString tickForCopy(Node item)
    {
        item->setCheckState(Qt::Checked);
        const QString out = dir.path() + "/out";
        EXPECT_TRUE(QDir().mkpath(out));
        w->folderAnswer = out;
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<TestWindow> w;
};

} // namespace

TEST_F(RecoveryFlowTest, ScanOpenFoldersAndPreview)
{
    // While the scan runs, its progress window is on screen and modal.
    int shownModal = 0, calls = 0;
    w->onProcessEvents = [&] {
        ++calls;
        ScanProgress *progress = w->scanProgressWindow();
        shownModal += progress->isVisible() && progress->isModal();
    };
    Node volume = scanVolume();
    ASSERT_TRUE(volume);
    w->onProcessEvents = nullptr;
    EXPECT_GT(calls, 0);
    EXPECT_EQ(shownModal, calls);
    EXPECT_EQ(w->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->currentIndex(), 1);
    EXPECT_FALSE(w->scanProgressWindow()->isVisible());
    EXPECT_FALSE(volume->icon().isNull());
    Node docs = childNamed(volume, QStringLiteral("文档"));
    ASSERT_TRUE(docs);
    EXPECT_FALSE(docs->icon().isNull());

    emit w->treeView()->doubleClicked(indexOf(docs));
    Node gbk = childNamed(docs, QStringLiteral("会议纪要-GBK.txt"));
    Node bom = childNamed(docs, QStringLiteral("说明-UTF8-BOM.txt"));
    ASSERT_TRUE(gbk && bom);
    EXPECT_FALSE(gbk->icon().isNull());
    const int listed = docs->rowCount();
    emit w->treeView()->doubleClicked(indexOf(docs)); // listed once only
    EXPECT_EQ(docs->rowCount(), listed);

    Painter *painter = w->painterWindow();
    emit w->treeView()->clicked(indexOf(gbk));
    EXPECT_TRUE(painter->isVisible());
    // The title names the file (and says what its check found).
    EXPECT_TRUE(painter->windowTitle().startsWith(QStringLiteral("会议纪要-GBK.txt"))) << painter->windowTitle().toStdString();
    EXPECT_FALSE(painter->label()->text().isEmpty());
    EXPECT_NE(painter->label()->text(), Painter::unsupportedEncodingText());
    EXPECT_FALSE(painter->label()->text().contains(QChar::ReplacementCharacter));
    saveShot(painter, "preview-text.png");

    emit w->treeView()->clicked(indexOf(bom)); // UTF-8 with its byte order mark
    EXPECT_TRUE(painter->label()->text().startsWith(QStringLiteral("说明\n这个文件以 UTF-8 编码保存")))
        << painter->label()->text().toStdString();

    Node work = childNamed(volume, QStringLiteral("工作"));
    ASSERT_TRUE(work);
    emit w->treeView()->doubleClicked(indexOf(work));
    Node project = childNamed(work, QStringLiteral("项目A"));
    ASSERT_TRUE(project);
    emit w->treeView()->doubleClicked(indexOf(project));
    Node design = childNamed(project, QStringLiteral("设计"));
    ASSERT_TRUE(design);
    emit w->treeView()->doubleClicked(indexOf(design));
    Node sketch = childNamed(design, QStringLiteral("草图.png"));
    ASSERT_TRUE(sketch);
    emit w->treeView()->clicked(indexOf(sketch));
    EXPECT_FALSE(painter->label()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_NE(painter->size(), QSize(800, 600)); // the picture, not the fallback background
    saveShot(painter, "preview-image.png");

    emit w->treeView()->clicked(indexOf(childNamed(work, QStringLiteral("归档.zip"))));
    EXPECT_FALSE(painter->isVisible()); // no preview for other kinds

    childNamed(docs, QStringLiteral("readme.txt"))->setCheckState(Qt::Checked);
    EXPECT_EQ(docs->checkState(), Qt::PartiallyChecked);
    w->treeView()->expand(indexOf(volume));
    w->treeView()->expand(indexOf(docs));
    saveShot(w.get(), "tree.png");
}

TEST_F(RecoveryFlowTest, SaveButtonCopiesTheTickedFile)
{
    Node volume = scanVolume();
    ASSERT_TRUE(volume);
    Node docs = childNamed(volume, QStringLiteral("文档"));
    ASSERT_TRUE(docs);
    emit w->treeView()->doubleClicked(indexOf(docs));
    Node readme = childNamed(docs, QStringLiteral("readme.txt"));
    ASSERT_TRUE(readme);

    auto *save = w->findChild<QPushButton *>(QStringLiteral("SaveFileButton"));
    QTest::mouseClick(save, Qt::LeftButton); // nothing ticked: nothing happens
    EXPECT_TRUE(w->notices.isEmpty());
    EXPECT_TRUE(w->folderCaptions.isEmpty());

    readme->setCheckState(Qt::Checked);
    EXPECT_NE(volume->checkState(), Qt::Unchecked); // the tick reached the volume row
    // Going back to the disk list refreshes it and closes the disk: the copy reopens it.
    w->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(0);
    EXPECT_EQ(w->recovery().session.hDevice, kInvalidHandle);
    const QString out = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    w->folderAnswer = out;
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_FALSE(w->notices.isEmpty());
    EXPECT_TRUE(w->notices.first().startsWith(QStringLiteral("重要提示！！！")));
    EXPECT_EQ(w->folderCaptions.size(), 1);

    // The file lands in the folder or under its tree path; nothing else is written.
    QStringList written;
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(out).relativeFilePath(it.next());
    ASSERT_EQ(written.size(), 1) << written.join(", ").toStdString();
    EXPECT_TRUE(written.first().endsWith(QStringLiteral("readme.txt")));
    EXPECT_EQ(sha256OfFile(out + "/" + written.first()),
              QStringLiteral("46fa57ba71b29f782c93ae3f38632cc6181a0019d28af6842850d71c29006c42"));

    CopyFileProgress *progress = w->copyProgressWindow();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->completeLabel()->text(), CopyFileProgress::completeText());
    EXPECT_EQ(progress->savePathLabel()->text(), out);
    saveShot(progress, "copy.png");
    EXPECT_TRUE(w->statusLabel()->text().startsWith(QStringLiteral("复制数据完毕，请检查恢复出来的数据")))
        << w->statusLabel()->text().toStdString();
}

TEST_F(RecoveryFlowTest, ClosingTheCopyWindowStopsTheCopy)
{
    Node volume = scanVolume();
    ASSERT_TRUE(volume);
    Node logs = childNamed(volume, QStringLiteral("日志"));
    ASSERT_TRUE(logs);
    const QString out = tickForCopy(logs);
    CopyFileProgress *progress = w->copyProgressWindow();
    // The user closes the window during the copy: the first time answers No to the question and
    // the copy goes on; a later time answers Yes.
    int steps = 0, writtenAtNo = -1;
    w->onProcessEvents = [&] {
        if (!progress->isVisible() || w->recovery().copy.copyCancelled)
            return;
        ++steps;
        if (steps == 20) {
            answerNextMessageBox(QMessageBox::No);
            progress->close();
            EXPECT_FALSE(w->recovery().copy.copyCancelled);
            writtenAtNo = filesBelow(out);
        } else if (steps == 60) {
            answerNextMessageBox(QMessageBox::Yes);
            progress->close();
        }
    };
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton);
    w->onProcessEvents = nullptr;
    EXPECT_GT(filesBelow(out), writtenAtNo); // No let the copy go on
    EXPECT_GE(writtenAtNo, 0);

    const int written = filesBelow(out);
    EXPECT_LT(written, 300) << written; // 日志 holds 300 files
    EXPECT_TRUE(w->recovery().copy.copyCancelled);
    EXPECT_FALSE(progress->isVisible()) << "closed once to stop: it does not come back";
    EXPECT_TRUE(w->statusLabel()->text().startsWith(QStringLiteral("复制已取消"))) << w->statusLabel()->text().toStdString();
    EXPECT_NE(progress->completeLabel()->text(), CopyFileProgress::completeText()); // no claim of a full copy
    EXPECT_FALSE(progress->completeLabel()->text().isEmpty());
}

// While a copy runs, the window shows each file's name beside that same file's size (small files
// whose data sits in the record included).
TEST_F(RecoveryFlowTest, CopyWindowPairsEachNameWithItsSize)
{
    Node volume = scanVolume();
    ASSERT_TRUE(volume);
    Node work = childNamed(volume, QStringLiteral("工作"));
    ASSERT_TRUE(work);
    tickForCopy(work);
    const QHash<QString, QString> sizes = {
        {QStringLiteral("归档.zip"), BytesToText(180000)},
        {QStringLiteral("草图.png"), BytesToText(11722)},
        {QStringLiteral("周报.txt"), BytesToText(33)}, // data in the record
        {QStringLiteral("需求.txt"), BytesToText(47)}, // data in the record
    };
    CopyFileProgress *progress = w->copyProgressWindow();
    QSet<QString> seen;
    w->onProcessEvents = [&] {
        const QString name = progress->fileNameLabel()->text();
        if (!progress->isVisible() || !sizes.contains(name))
            return;
        seen << name;
        EXPECT_EQ(progress->fileSizeLabel()->text(), sizes.value(name)) << name.toStdString();
    };
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton);
    w->onProcessEvents = nullptr;
    EXPECT_EQ(seen.size(), sizes.size());
    EXPECT_EQ(progress->completeLabel()->text(), CopyFileProgress::completeText());
}

// A refresh (the button, or going back to tab 0) while a folder is being listed is ignored: the
// listing reads on through the open disk and lists the folder in full.
TEST_F(RecoveryFlowTest, RefreshDuringAListingIsIgnored)
{
    Node volume = scanVolume();
    ASSERT_TRUE(volume);
    Node docs = childNamed(volume, QStringLiteral("文档"));
    ASSERT_TRUE(docs);
    const int refreshesBefore = w->refreshes;
    int tries = 0;
    w->onProcessEvents = [&] {
        if (w->recovery().idle == 0 && tries++ < 3)
            w->on_ReloadButton_released();
    };
    emit w->treeView()->doubleClicked(indexOf(docs));
    w->onProcessEvents = nullptr;
    EXPECT_GT(tries, 0);
    EXPECT_EQ(w->refreshes, refreshesBefore);
    EXPECT_TRUE(childNamed(docs, QStringLiteral("会议纪要-GBK.txt")));
    EXPECT_TRUE(childNamed(docs, QStringLiteral("说明-UTF8-BOM.txt")));
    EXPECT_NE(w->recovery().session.hDevice, kInvalidHandle);
}
