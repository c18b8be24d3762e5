// The root listing of a quickly reformatted NTFS volume (ntfs-reformatted.img): the old root's
// files are listed with their sizes and copy back intact; its folders wait to be listed.
#include "DeletedFixtures.h"
#include "TestSupport.h"
#include "deleted/DeletedScan.h"
#include "deleted/ReformattedRoot.h"
#include "disk/SizeText.h"
#include "ntfs/MftLocator.h"
#include "tree/TreeModel.h"
#include "scan/MftRuns.h"

#include <QFileInfo>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QString kImage = QStringLiteral("ntfs-reformatted.img");
constexpr uint64_t kStart = 2048;
} // namespace

TEST(ReformattedRoot, OldRootFilesAreListedAndCopyBackIntact)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    TestEngine e({fixturePath(kImage)});
    uint64_t mftSector = 0;
    const int spc = openNtfsVolume(e.r, kStart, mftSector);
    ASSERT_GT(spc, 0);
    int total = 0;
    for (const MftRun &run : e.r.mftRuns)
        total += run.recordCount;
    ASSERT_LE(total, 256); // the new, nearly empty $MFT
    e.r.mftRuns.clear();
    LocateMftRuns(e.r, kStart, mftSector);
    ASSERT_FALSE(e.r.mftRuns.isEmpty());

    resetTree(e.r);
    Node volume = e.r.model->appendRow(NodeRow(QStringLiteral("NEWVOL")));
    listReformattedRoot(e.r, volume);

    QTemporaryDir out;
    int files = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-reformatted"))) {
        if (row.path.contains(QLatin1Char('/')))
            continue;
        SCOPED_TRACE(row.path.toStdString());
        Node item = findTreeRow(volume, {row.path});
        if (row.kind == QLatin1String("dir")) {
            // Folders in use before the format wait to be listed; a deleted one ("pad") is not shown.
            if (row.path == QLatin1String("pad")) {
                EXPECT_EQ(item, nullptr);
                continue;
            }
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(rowText(item, colRead), QStringLiteral("N"));
            EXPECT_TRUE(item->isAutoTristate());
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(rowText(item, colSize), row.size == 0 ? QString() : BytesToText(uint64_t(row.size)));
        EXPECT_EQ(extractRecordSha(e.r, rowText(item, colRecord).toUInt(), kStart, spc, out.path(),
                                   QString::number(files)),
                  row.sha256);
        ++files;
    }
    EXPECT_GE(files, 10);
    EXPECT_TRUE(volume->isAutoTristate()); // the old root's own record
}
