// The deleted-file scan on a real NTFS image (ntfs-deleted.img): every deleted file and folder
// whose record survives appears at its original path, the recycle-bin pair deleted from the bin
// at its original path and name, and the data extracted from the rows matches the manifest.
#include "DeletedFixtures.h"
#include "TestSupport.h"
#include "deleted/DeletedScan.h"
#include "disk/SizeText.h"
#include "tree/TreeModel.h"

#include <QFileInfo>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("ntfs-deleted.img");
constexpr uint64_t kStart = 2048;

struct DeletedVolume {
    TestEngine e{{fixturePath(kImage)}};
    int spc = 0;
    Node deletedRow = nullptr;
    Node lostRow = nullptr;

    bool scan()
    {
        uint64_t mftSector = 0;
        spc = openNtfsVolume(e.r, kStart, mftSector);
        if (spc == 0 || e.r.mftRuns.isEmpty())
            return false;
        resetTree(e.r);
        scanDeletedFiles(e.r, kStart, e.r.mftRuns.first().startSector, spc);
        deletedRow = findTopRow(e.r.model, QStringLiteral("删除过的文件"));
        lostRow = findTopRow(e.r.model, QStringLiteral("丢失路径的目录"));
        return deletedRow && lostRow;
    }
};

// The tree path of a volume path: the recycle bin folder is shown as "回收站".
QStringList shownPath(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString &part : parts)
        if (part.contains(QLatin1String("RECYCLE")))
            part = QStringLiteral("回收站");
    return parts;
}

bool underOrphans(const QString &path)
{
    return path == QLatin1String("orphans") || path.startsWith(QLatin1String("orphans/"));
}

} // namespace

TEST(DeletedFixture, DeletedItemsAppearAtTheirOriginalPathsAndCopyBackIntact)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    DeletedVolume v;
    ASSERT_TRUE(v.scan());
    QTemporaryDir out;
    int checkedFiles = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted"))) {
        if (row.state != QLatin1String("deleted") || underOrphans(row.path))
            continue;
        SCOPED_TRACE(row.path.toStdString());
        Node item = findTreeRow(v.deletedRow, shownPath(row.path));
        ASSERT_NE(item, nullptr);
        const uint32_t record = rowText(item, colRecord).toUInt();
        EXPECT_GT(record, 0u);
        EXPECT_EQ(rowText(item, colRead), QStringLiteral("Y"));
        if (row.kind == QLatin1String("dir")) {
            EXPECT_TRUE(item->isAutoTristate());
            continue;
        }
        EXPECT_EQ(rowText(item, colSize), BytesToText(uint64_t(row.size)));
        EXPECT_EQ(extractRecordSha(v.e.r, record, kStart, v.spc, out.path(), QString::number(record)), row.sha256);
        ++checkedFiles;
    }
    EXPECT_GE(checkedFiles, 9);
}

TEST(DeletedFixture, FilesOfAFolderWhoseRecordWasReusedGoToTheLostPathFolder)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    DeletedVolume v;
    ASSERT_TRUE(v.scan());
    ASSERT_EQ(v.lostRow->rowCount(), 1);
    Node lostParent = v.lostRow->child(0, 0);
    EXPECT_TRUE(lostParent->text().toUInt() > 0);
    EXPECT_EQ(rowText(lostParent, colRecord), QString());
    QTemporaryDir out;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted"))) {
        if (!row.path.startsWith(QLatin1String("orphans/")))
            continue;
        SCOPED_TRACE(row.path.toStdString());
        Node item = findTreeRow(lostParent, row.path.mid(8).split(QLatin1Char('/')));
        ASSERT_NE(item, nullptr);
        if (row.kind == QLatin1String("file")) {
            EXPECT_EQ(extractRecordSha(v.e.r, rowText(item, colRecord).toUInt(), kStart, v.spc, out.path(),
                                       item->text()),
                      row.sha256);
        }
    }
}

TEST(DeletedFixture, AFileDeletedFromTheRecycleBinComesBackUnderItsOriginalPathAndName)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    DeletedVolume v;
    ASSERT_TRUE(v.scan());
    QTemporaryDir out;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted"))) {
        if (row.state != QLatin1String("recycled-deleted"))
            continue;
        SCOPED_TRACE(row.originalPath.toStdString());
        QStringList parts = row.originalPath.split(QLatin1Char('\\'));
        parts.removeFirst();
        Node item = findTreeRow(v.deletedRow, parts);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(rowText(item, colSize), BytesToText(uint64_t(row.size)));
        EXPECT_EQ(extractRecordSha(v.e.r, rowText(item, colRecord).toUInt(), kStart, v.spc, out.path(),
                                   QStringLiteral("recycled")),
                  row.sha256);
        // Its "$R" record is also shown where it lay, in the recycle bin.
        EXPECT_NE(findTreeRow(v.deletedRow, shownPath(row.path)), nullptr);
    }
    EXPECT_TRUE(v.e.r.recycleDataRecords.size() >= 2);
    EXPECT_TRUE(v.e.r.recycleInfoRecords.size() >= 2);
}

TEST(DeletedFixture, LiveItemsAreNotListedAsDeleted)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    DeletedVolume v;
    ASSERT_TRUE(v.scan());
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-deleted"))) {
        if (row.state != QLatin1String("live") || row.kind != QLatin1String("file"))
            continue;
        EXPECT_EQ(findTreeRow(v.deletedRow, row.path.split(QLatin1Char('/'))), nullptr) << row.path.toStdString();
    }
}
