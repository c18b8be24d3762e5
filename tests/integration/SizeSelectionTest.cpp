// Size of the ticked items on the NTFS tree image: files plus the index allocations of the
// folders walked, the count of records visited, the stop and the cached result.
#include "OutputSupport.h"
#include "disk/SizeText.h"
#include "output/SelectedSize.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include "tree/NodeModel.h"
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("ntfs-tree.img");

struct Expected {
    uint64_t bytes = 0;
    int records = 1; // the ticked folder itself
};

// Sum and count of the manifest entries below folder `dir`.
Expected manifestUnder(const QString &dir)
{
    Expected e;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-tree")))
        if (row.path.startsWith(dir + QLatin1Char('/')) && row.state == QLatin1String("live")) {
            e.bytes += uint64_t(row.size);
            ++e.records;
        }
    return e;
}

// Real size of the $INDEX_ALLOCATION of a record, as The Sleuth Kit reports it.
uint64_t allocationSize(int record)
{
    QProcess p;
    p.start(QStringLiteral("istat"), {QStringLiteral("-o"), QStringLiteral("2048"), fixturePath(kImage), QString::number(record)});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("INDEX_ALLOCATION.*size: (\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toULongLong() : 0;
}

QString finalText(uint64_t bytes, int count)
{
    return QStringLiteral("计算完毕,选中的文件大小：") + BytesToText(bytes) + QStringLiteral(" 文件个数:") +
           QString::number(count);
}

struct SizeFixture : ::testing::Test {
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "fixture ntfs-tree.img not unpacked";
    }
};

TEST_F(SizeFixture, TickedFoldersCountTheirFilesAndIndexAllocations)
{
    struct Case { QString folder; int record; };
    for (const Case &c : {Case{QStringLiteral("a"), 1570}, Case{QStringLiteral("big"), 64}}) {
        ScannedImage s(fixturePath(kImage));
        s.tick(c.folder);
        SelectedFileSize(s.e.r);
        Expected want = manifestUnder(c.folder);
        want.bytes += allocationSize(c.record);
        EXPECT_EQ(s.e.r.size.selectedBytes, want.bytes) << c.folder.toStdString();
        EXPECT_EQ(s.e.r.size.selectedCount, want.records) << c.folder.toStdString();
        EXPECT_EQ(s.e.ui.statusTexts.last(), finalText(want.bytes, want.records));
        EXPECT_EQ(s.e.r.idle, 1);
    }
    EXPECT_GT(allocationSize(64), 0u); // the big folder really has index records
}

TEST_F(SizeFixture, NothingTickedGivesZeroAndAKnownSizeIsNotComputedAgain)
{
    ScannedImage s(fixturePath(kImage));
    SelectedFileSize(s.e.r);
    EXPECT_EQ(s.e.ui.statusTexts.last(), finalText(0, 0));

    s.tick(QStringLiteral("README.txt"));
    SelectedFileSize(s.e.r);
    EXPECT_EQ(s.e.r.size.selectedBytes, 130u);
    const int texts = s.e.ui.statusTexts.size();
    SelectedFileSize(s.e.r); // no tick changed: returns at once
    EXPECT_EQ(s.e.ui.statusTexts.size(), texts);
    s.tick(QStringLiteral("小文件.txt"));
    SelectedFileSize(s.e.r);
    EXPECT_EQ(s.e.r.size.selectedBytes, 130u + 31u);
}

TEST_F(SizeFixture, StopReportsThePartialSum)
{
    ScannedImage s(fixturePath(kImage));
    s.tick(QStringLiteral("big"));
    s.e.ui.onProcessEvents = [&] {
        if (s.e.r.size.selectedCount >= 100)
            StopFileSize(s.e.r);
    };
    SelectedFileSize(s.e.r);
    const Expected full = manifestUnder(QStringLiteral("big"));
    EXPECT_GE(s.e.r.size.selectedCount, 100);
    EXPECT_LT(s.e.r.size.selectedCount, full.records);
    EXPECT_GT(s.e.r.size.selectedBytes, 0u);
    EXPECT_LT(s.e.r.size.selectedBytes, full.bytes + allocationSize(64));
    EXPECT_EQ(s.e.ui.statusTexts.last(), finalText(s.e.r.size.selectedBytes, s.e.r.size.selectedCount));
    EXPECT_EQ(s.e.r.size.sizeCalcEnabled, 1); // the next computation may run again
}

} // namespace
