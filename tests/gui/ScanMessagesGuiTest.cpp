// A scan that finds nothing says so in the status bar, and names a file system it cannot read;
// a search of the whole disk that finds no lost volume says so too.
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include "scan/EmptyScan.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QList<int> rowsStartingWith(QListWidget *list, const QString &prefix)
{
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(prefix))
            rows << i;
    return rows;
}

} // namespace

TEST(ScanMessagesGui, EmptyScanSaysSoAndNamesAForeignFileSystem)
{
    QTemporaryDir dir;
    const QString image = writeSmallMbrImage(dir.path());
    // The second partition (sector 43008) gets the superblock mkfs.ext4 writes.
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray super(1024, '\0');
    super[0x38] = char(0x53);
    super[0x39] = char(0xEF);
    super[0x5C] = char(0x3C);
    super[0x60] = char(0xC2);
    super[0x61] = char(0x02);
    ASSERT_TRUE(file.seek(qint64(43008) * 512 + 1024));
    ASSERT_EQ(file.write(super), super.size());
    file.close();

    TestWindow w({image}, dir.path() + QStringLiteral("/data"));
    w.show();
    const QList<int> rows = rowsStartingWith(w.listWidget(), QStringLiteral("disk"));
    const QList<int> diskLines = rowsStartingWith(w.listWidget(), QStringLiteral("物理盘"));
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(diskLines.size(), 1);
    const struct {
        int row;
        QString status;
    } cases[] = {
        {rows[0], QStringLiteral("未找到任何文件或目录")}, // an exFAT boot sector and nothing else
        {diskLines[0], noLostVolumeText()}, // the whole disk holds no NTFS volume to find
        {rows[1], emptyScanText(QStringLiteral("ext4"))},
    };
    for (const auto &c : cases) {
        emit w.listWidget()->doubleClicked(w.listWidget()->model()->index(c.row, 0));
        EXPECT_EQ(w.statusLabel()->text(), c.status);
        EXPECT_EQ(w.recovery().idle, 1);
    }
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("ext4")));
    EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("未找到")));
}
