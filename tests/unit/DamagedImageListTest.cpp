// The disk list over a damaged image: the other disks are listed and the damaged one is named
// in one notice, with the reason its library gave.
#include "TestSupport.h"
#include "session/DiskList.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DamagedImageList, OtherDisksListAndTheDamagedOneIsNamed)
{
    const QString qcow = fixturePath(QStringLiteral("mbr-qcow2.img"));
    if (!QFileInfo::exists(qcow))
        GTEST_SKIP() << "fixture mbr-qcow2.img is not there";
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("cut.qcow2"));
    QFile in(qcow), out(cut);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    out.write(in.read(4096));
    out.close();

    TestEngine e({cut, qcow});
    refreshDiskList(e.r);
    ASSERT_FALSE(e.r.session.listLines.isEmpty());
    EXPECT_TRUE(e.r.session.listLines.last().text.startsWith(QStringLiteral("物理盘1 ")));
    for (const ListLine &line : e.r.session.listLines)
        EXPECT_EQ(line.disk, 1);
    ASSERT_EQ(e.ui.notices.size(), 1);
    EXPECT_TRUE(e.ui.notices[0].contains(cut + QStringLiteral(": QCOW image: "))) << e.ui.notices[0].toStdString();
    EXPECT_TRUE(e.ui.events.contains(QStringLiteral("diskListChanged")));
    EXPECT_FALSE(e.ui.events.contains(QStringLiteral("showPermissionNotice")));
}
