// The exFAT volume of fat.img as Windows leaves a volume after deleting files: the allocation
// bitmap bits of every deleted file still set. No live file owns those clusters, so each deleted
// file is listed with the mark "可能已覆盖" and copied whole; only what a live file took stays
// refused ("覆").
#include "OutputSupport.h"

#include "session/DiskList.h"
#include "fat/ExfatEntrySet.h"
#include "fat/FatVolume.h"
#include "output/CheckState.h"
#include "output/CopyItems.h"
#include "output/TreePath.h"
#include "scan/ScanDispatch.h"
#include "scan/TreeListing.h"
#include "tree/FatRows.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"

#include <QFile>
#include <QFileInfo>
#include "tree/NodeModel.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <cstring>

namespace {

// Start sector of the exFAT volume in fat.img. 32768 sectors of 512 bytes give the 16 MiB that are
// cut out, changed and written back.
constexpr qint64 kStart = 126976;
constexpr qint64 kSectors = 32768;

// The exFAT volume cut out of fat.img with the bitmap bits of every deleted file set again.
QString volumeWithStaleBitmap(const QTemporaryDir &dir)
{
    QFile in(fixturePath(QStringLiteral("fat.img")));
    if (!in.open(QIODevice::ReadOnly) || !in.seek(kStart * 512))
        return {};
    QByteArray bytes = in.read(kSectors * 512);
    // Reads from the in-memory cut, so offsets count from the volume's first byte, and
    // FatVolume::open is given 0. The offset is compared with the size before it is subtracted, so
    // size - at cannot wrap: at = size - 4 with length 8 is refused, and at = size with length 0
    // is accepted.
    const FatRead read = [&bytes](uint64_t at, void *buffer, size_t length) {
        if (at > uint64_t(bytes.size()) || length > uint64_t(bytes.size()) - at)
            return false;
        std::memcpy(buffer, bytes.constData() + at, length);
        return true;
    };
    const std::shared_ptr<const FatVolume> v = FatVolume::open(read, 0).volume;
    if (!v)
        return {};
    const FatLayout &l = v->layout();
    // The root folder's first cluster is taken from the copy, and findExfatRootMeta finds the
    // allocation bitmap's cluster in it.
    const QByteArray root = bytes.mid(int(l.clusterOffset(l.rootCluster)), int(l.clusterBytes));
    const ExfatRootMeta meta =
        findExfatRootMeta(ByteView(reinterpret_cast<const uint8_t *>(root.constData()), size_t(root.size())));
    // Points into bytes itself, so the bits set below end up in the image that is written out.
    char *bitmap = bytes.data() + l.clusterOffset(meta.bitmapCluster);
    // Breadth-first walk. folders grows while it is walked, so it is indexed and not iterated.
    // Deleted folders are queued too, so the files inside them get their bits.
    std::vector<FatEntry> folders{v->root()};
    for (size_t i = 0; i < folders.size(); ++i)
        for (const FatEntry &e : v->list(folders[i], true).entries) {
            if (e.directory)
                folders.push_back(e);
            // Only deleted files with a valid first cluster get bits. Live files already have
            // theirs, and directories are only walked.
            if (!e.deleted || e.directory || !l.isCluster(e.firstCluster))
                continue;
            // Cluster count rounded up: a size of 5000 with 4096-byte clusters gives 2. A size of
            // 0 gives none, so an empty file sets no bit.
            const uint64_t clusters = (e.size + l.clusterBytes - 1) / l.clusterBytes;
            // The clusters are taken as contiguous from the first one, and the loop stops at the
            // first number that is not a cluster. Cluster k is bit k - 2, since cluster 2 is bit
            // 0: cluster 12 is bit 2 of byte 1.
            for (uint64_t k = e.firstCluster; k < e.firstCluster + clusters && l.isCluster(uint32_t(k)); ++k)
                bitmap[(k - 2) / 8] = char(bitmap[(k - 2) / 8] | (1 << ((k - 2) % 8)));
        }
    QFile out(dir.filePath(QStringLiteral("exfat.img")));
    // A failure here or above returns an empty path, which the test rejects.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return out.fileName();
}

} // namespace

TEST(FatBitmapMarks, DeletedFilesWithStaleBitmapBitsAreMarkedAndCopied)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("fat.img"))))
        GTEST_SKIP() << "fixture fat.img is not there";
    QTemporaryDir dir, dest;
    const QString disk = volumeWithStaleBitmap(dir);
    ASSERT_FALSE(disk.isEmpty());
    TestEngine e({disk});
    refreshDiskList(e.r);
    // Set before scanning so the deleted-files row is built at all.
    e.r.recoverDeleted = true;
    // Ticking a row reaches its children only through this connection.
    QObject::connect(e.r.model, &NodeModel::itemChanged,
                     [&e](Node item) { propagateCheckState(e.r, item); });
    for (int i = 0; i < e.r.session.listLines.size(); ++i)
        if (e.r.session.listLines[i].partitionIndex >= 0)
            scanListRow(e.r, i);
    expandAllFolders(e.r);
    // Row 0 is the volume and row 1 holds the deleted files.
    ASSERT_EQ(e.r.model->rowCount(), 2);
    const QString deletedRoot = e.r.model->item(1, colName)->text();
    int maybe = 0, refused = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("fat"))) {
        if (row.volumeStart != kStart || row.state != QLatin1String("deleted") || row.kind != QLatin1String("file"))
            continue;
        Node item = findTreePath(e.r, deletedRoot + QLatin1Char('/') + row.path);
        ASSERT_TRUE(item) << row.path.toStdString();
        // A manifest sha256 of "-" marks a file whose clusters a live file took. That file must
        // show kFatOverwrittenMark, and every other deleted file must show
        // kFatMaybeOverwrittenMark.
        const bool reused = row.sha256 == QLatin1String("-");
        EXPECT_EQ(cellText(e.r, item, colRead), reused ? kFatOverwrittenMark : kFatMaybeOverwrittenMark)
            << row.path.toStdString();
        (reused ? refused : maybe) += 1;
    }
    EXPECT_GT(maybe, 3);

    e.ui.folderAnswer = dest.path();
    // Only the deleted-files row is ticked, so every copy and failure counted afterwards belongs
    // to a deleted file.
    e.r.model->item(1, colName)->setCheckState(Qt::Checked);
    ergodicAllItemCopy(e.r);
    for (const ManifestRow &row : readManifest(QStringLiteral("fat")))
        if (row.volumeStart == kStart && row.state == QLatin1String("deleted") && row.kind == QLatin1String("file") &&
            row.sha256 != QLatin1String("-")) {
            EXPECT_EQ(sha256OfFile(dest.filePath(deletedRoot + QLatin1Char('/') + row.path)), row.sha256)
                << row.path.toStdString();
        }
    // Every refused file fails, and no file marked "maybe" does.
    EXPECT_EQ(e.r.copy.failedFiles, refused);
}
