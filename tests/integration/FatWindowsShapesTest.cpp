// Shapes other systems leave on FAT32 and exFAT volumes (fixtures fat-lfn.img and exfat-win.img:
// mtools / the exFAT FUSE mount, then rewritten byte by byte as Windows writes and deletes):
// every row of the manifest at its path with its mark, and copied bit-exact.
#include "OutputSupport.h"

#include "session/DiskList.h"
#include "output/CheckState.h"
#include "output/CopyItems.h"
#include "output/TreePath.h"
#include "scan/ScanDispatch.h"
#include "scan/TreeListing.h"
#include "tree/FatRows.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"

#include <QFileInfo>
#include <QSet>
#include "tree/NodeModel.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDeletedRoot = QStringLiteral("删除过的文件");

// The volume at sector 2048 of `image`, scanned with its deleted files, every folder listed.
struct ShapeScan {
    explicit ShapeScan(const QString &image) : e({fixturePath(image + QStringLiteral(".img"))}), name(image)
    {
        refreshDiskList(e.r);
        e.r.recoverDeleted = true;
        QObject::connect(e.r.model, &NodeModel::itemChanged,
                         [this](Node item) { propagateCheckState(e.r, item); });
        scanListRow(e.r, 0);
        expandAllFolders(e.r);
        if (e.r.model->rowCount() > 0)
            volume = e.r.model->item(0, colName)->text();
    }
    QString treePath(const ManifestRow &row) const
    {
        return (row.state == QLatin1String("live") ? volume : kDeletedRoot) + QLatin1Char('/') + row.path;
    }
    QList<ManifestRow> rows() const { return readManifest(name); }
    // Copies both top-level rows into `dest`; the path each row's file was written to.
    QString copyAll(const QTemporaryDir &dest)
    {
        e.ui.folderAnswer = dest.path();
        e.r.model->item(0, colName)->setCheckState(Qt::Checked);
        e.r.model->item(1, colName)->setCheckState(Qt::Checked);
        ergodicAllItemCopy(e.r);
        return dest.path() + QLatin1Char('/');
    }
    QString outputOf(const QString &base, const ManifestRow &row) const
    {
        return base + (row.state == QLatin1String("live") ? QString() : kDeletedRoot + QLatin1Char('/')) + row.path;
    }
    TestEngine e;
    QString name;
    QString volume;
};

class FatWindowsShapes : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(QString::fromLatin1(GetParam()) + QStringLiteral(".img"))))
            GTEST_SKIP() << "fixture " << GetParam() << ".img is not there";
    }
};

// The mark a deleted file of these fixtures must carry (none: its data is known).
QString expectedMark(const QString &path)
{
    if (path == QLatin1String("bits-left.doc"))
        return kFatMaybeOverwrittenMark; // bitmap bits left set, no live owner
    if (path == QLatin1String("lin/linux.bin"))
        return kFatGuessedMark; // its FAT chain was cleared: the free clusters around l3.bin
    return QString();
}

} // namespace

// fat-lfn: a deleted folder whose 255-character name set goes on in a cluster that is not the
// next one on disk (the next one, a deleted log, reads like entries), a live folder whose set
// continues in a cluster moved far away, a deleted name beginning with a dot.
// exfat-win: vendor extension entries, a volume GUID entry and TexFAT padding, a fragmented file
// deleted as Windows deletes (chain kept), a folder in a chain deleted so with what it held, and a
// fragmented file deleted as Linux does (chain cleared).
TEST_P(FatWindowsShapes, EveryRowIsListedWholeAndMarkedAndNothingElseUnderItsFolders)
{
    ShapeScan s(QString::fromLatin1(GetParam()));
    Recovery &r = s.e.r;
    ASSERT_EQ(r.model->rowCount(), 2);
    QSet<QString> expected;
    for (const ManifestRow &row : s.rows()) {
        expected << s.treePath(row);
        Node item = findTreePath(r, s.treePath(row));
        ASSERT_TRUE(item) << s.treePath(row).toStdString();
        if (row.kind == QLatin1String("file")) {
            EXPECT_EQ(cellText(r, item, colRead).toStdString(), expectedMark(row.path).toStdString())
                << row.path.toStdString();
        }
    }
    // The rows of the folders the manifest describes are exactly its rows (no entries read from
    // a cluster that is not the folder's). Deleted files the fixture leaves undescribed (exFAT
    // frag/h2.bin, h3.bin) stand beside them.
    forEachTreeLine(r, [&](const TreeLine &line) {
        const QString path = line.path.join(QLatin1Char('/'));
        if (line.path.size() >= 3 && line.path[1] != QLatin1String("frag") && !expected.contains(path))
            ADD_FAILURE() << "unexpected row " << path.toStdString();
    });
}

TEST_P(FatWindowsShapes, CopyWritesEveryFileBitExact)
{
    ShapeScan s(QString::fromLatin1(GetParam()));
    QTemporaryDir dest;
    ASSERT_TRUE(dest.isValid());
    const QString base = s.copyAll(dest);
    for (const ManifestRow &row : s.rows())
        if (row.kind == QLatin1String("file")) {
            EXPECT_EQ(sha256OfFile(s.outputOf(base, row)).toStdString(), row.sha256.toStdString())
                << row.path.toStdString();
        }
    EXPECT_EQ(s.e.r.copy.failedFiles, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowsShapes, FatWindowsShapes, ::testing::Values("fat-lfn", "exfat-win"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param[0] == 'f' ? "FatLongNames" : "ExfatWindows");
                         });
