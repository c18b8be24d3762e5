// The disk-line scan on lost.img: a disk whose partition table is wiped, with a volume found by
// its primary boot sector, one by its $MFT records alone, one by its backup boot sector and one
// whose backup boot sector lies past the geometric end of the disk.
#include "LostDisk.h"
#include "TestSupport.h"

#include "session/RawReader.h"
#include "tree/FolderExpand.h"
#include "tree/TreeModel.h"
#include "lost/RecoveredPartitions.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QSet>
#include "tree/NodeModel.h"
#include <QTextStream>
#include <gtest/gtest.h>

namespace {
struct ManifestEntry {
    QString kind;
    uint64_t size = 0;
};
// Live entries per volume start: path -> kind and size.
using Manifest = QMap<uint64_t, QMap<QString, ManifestEntry>>;

Manifest readManifest(const QString &path)
{
    Manifest manifest;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return manifest;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QStringList cols = in.readLine().split(QLatin1Char('\t'));
        if (cols.size() < 7 || cols[0].startsWith(QLatin1Char('#')) || cols[0] == QLatin1String("volume_start_sector"))
            continue;
        if (cols[5] != QLatin1String("live"))
            continue;
        manifest[cols[0].toULongLong()][cols[1]] = {cols[2], cols[3].toULongLong()};
    }
    return manifest;
}

QString cell(NodeModel *model, const QModelIndex &index, int column)
{
    return model->index(index.row(), column, index.parent()).data().toString();
}

// Lists every unlisted folder below `parent`, depth first, and collects path -> kind.
void collectTree(Recovery &r, const QModelIndex &parent, const QString &prefix, QMap<QString, QString> &out, int depth)
{
    if (depth > 64)
        return;
    for (int row = 0; row < r.model->rowCount(parent); ++row) {
        const QModelIndex index = r.model->index(row, 0, parent);
        const QString path = prefix + index.data().toString();
        const QString marker = cell(r.model, index, colRead);
        const bool folder = marker == QLatin1String("N") || marker == QLatin1String("Y");
        out[path] = folder ? QStringLiteral("dir") : QStringLiteral("file");
        if (marker == QLatin1String("N"))
            expandFolder(r, index);
        collectTree(r, r.model->index(row, 0, parent), path + QLatin1Char('/'), out, depth + 1);
    }
}

bool isSystemEntry(const QString &path)
{
    return path.startsWith(QLatin1Char('$')) || path.startsWith(QLatin1String("System Volume Information"));
}
} // namespace

TEST(LostPartitions, DiskLineYieldsOneTreePerVolumeInDiskOrder)
{
    const QString image = fixturePath(QStringLiteral("lost.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "fixture lost.img not unpacked";
    const Manifest manifest = readManifest(QStringLiteral(VELMO_SOURCE_DIR "/tests/fixtures/lost.manifest.tsv"));
    ASSERT_EQ(manifest.size(), 4);

    TestEngine e({image});
    ASSERT_TRUE(openDevice(e.r, 0));
    resetTree(e.r);
    assembleRecoveredPartitions(e.r, 0);

    const QList<uint64_t> starts = manifest.keys();
    ASSERT_EQ(e.r.volumeRunSets.size(), starts.size());
    ASSERT_EQ(e.r.model->rowCount(), starts.size());
    for (int i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(QString::number(starts[i]).toStdString());
        const QModelIndex volume = e.r.model->index(i, 0);
        EXPECT_EQ(volume.data().toString(), QStringLiteral("恢复的分区%1").arg(i + 1));
        EXPECT_EQ(e.r.volumeRunSets[i].partitionStart, starts[i]);
        EXPECT_EQ(cell(e.r.model, volume, colPartitionStart), QString::number(starts[i]));
        EXPECT_EQ(cell(e.r.model, volume, colMftStart), QStringLiteral("32")) << "relative to the partition start";
        EXPECT_EQ(cell(e.r.model, volume, colClusterSize), QStringLiteral("8"));
        EXPECT_EQ(cell(e.r.model, volume, colRead), QStringLiteral("寻"));
        EXPECT_EQ(cell(e.r.model, volume, colFileSystem), QStringLiteral("NTFS"));

        QMap<QString, QString> tree;
        collectTree(e.r, volume, QString(), tree, 0);
        const QMap<QString, ManifestEntry> expected = manifest[starts[i]];
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(tree.value(it.key()), it.value().kind) << it.key().toStdString();
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            if (isSystemEntry(it.key()))
                continue;
            EXPECT_TRUE(expected.contains(it.key())) << "unexpected " << it.key().toStdString();
        }
    }
    EXPECT_EQ(e.ui.statusTexts.last(), QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。"));
}

// A volume whose root lists nothing (a sound $MFT record 0 but no root directory) is found
// between the second and the third and dropped again: the rows stay numbered without gaps and stay paired
// with `volumeRunSets`.
TEST(LostPartitions, VolumeWithEmptyRootIsDroppedAndRowsStayNumbered)
{
    const QString image = fixturePath(QStringLiteral("lost.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "fixture lost.img not unpacked";
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("lost-plus.img"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), image, copy}), 0);
    {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(qint64(6291456) * 512); // on a 1 MiB boundary
        f.write(ntfsBootSector(8, 100000, 4));
        f.seek(qint64(6291456 + 32) * 512);
        f.write(mftRecord(0, 4, 16));
    }
    TestEngine e({copy});
    ASSERT_TRUE(openDevice(e.r, 0));
    resetTree(e.r);
    assembleRecoveredPartitions(e.r, 0);
    const std::vector<uint64_t> kept{2048, 4194304, 11005655, 11278630};
    EXPECT_EQ(foundStarts(e.r), kept);
    ASSERT_EQ(e.r.model->rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const QModelIndex volume = e.r.model->index(i, 0);
        EXPECT_EQ(volume.data().toString(), QStringLiteral("恢复的分区%1").arg(i + 1));
        EXPECT_EQ(cell(e.r.model, volume, colPartitionStart), QString::number(kept[size_t(i)]));
    }
    const int dropped = e.ui.statusTexts.indexOf(QStringLiteral("正在构建3的目录树"));
    ASSERT_GE(dropped, 0);
    EXPECT_EQ(e.ui.statusTexts.value(dropped + 1), QStringLiteral("正在构建分区2的目录树")) << "after dropping the third";
}

// The user stops the search as soon as it has found a volume: that volume gets its row and its
// tree, the end texts say the search was stopped and how far it got, and the search ends there.
TEST(LostPartitions, StoppedSearchKeepsWhatItFound)
{
    const QString image = fixturePath(QStringLiteral("lost.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "fixture lost.img not unpacked";
    const Manifest manifest = readManifest(QStringLiteral(VELMO_SOURCE_DIR "/tests/fixtures/lost.manifest.tsv"));
    TestEngine e({image});
    ASSERT_TRUE(openDevice(e.r, 0));
    resetTree(e.r);
    int foundAtStop = -1;
    e.ui.onProcessEvents = [&] {
        if (!e.ui.cancelAnswer && !e.r.volumeRunSets.isEmpty()) {
            e.ui.cancelAnswer = true;
            foundAtStop = e.r.volumeRunSets.size();
        }
    };
    assembleRecoveredPartitions(e.r, 0);

    ASSERT_GE(foundAtStop, 1);
    ASSERT_EQ(e.r.volumeRunSets.size(), foundAtStop) << "nothing is searched after the stop";
    ASSERT_LT(foundAtStop, manifest.size());
    ASSERT_EQ(e.r.model->rowCount(), foundAtStop);
    for (int i = 0; i < foundAtStop; ++i) {
        const QModelIndex volume = e.r.model->index(i, 0);
        EXPECT_TRUE(manifest.contains(e.r.volumeRunSets[i].partitionStart));
        QMap<QString, QString> tree;
        collectTree(e.r, volume, QString(), tree, 0);
        const QMap<QString, ManifestEntry> expected = manifest[e.r.volumeRunSets[i].partitionStart];
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(tree.value(it.key()), it.value().kind) << it.key().toStdString();
    }
    const QString stopped = QStringLiteral("丢失分区搜索已终止：已搜索约");
    EXPECT_TRUE(e.ui.scanTexts.last().startsWith(stopped)) << e.ui.scanTexts.last().toStdString();
    const QString last = e.ui.statusTexts.last();
    EXPECT_TRUE(last.startsWith(stopped)) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("终止前找到%1个分区").arg(foundAtStop))) << last.toStdString();
    EXPECT_TRUE(last.endsWith(QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。")));
    EXPECT_FALSE(e.ui.statusTexts.contains(QStringLiteral("从硬盘空闲空间寻找丢失分区完毕")))
        << "a stopped pass does not say it finished";
}
