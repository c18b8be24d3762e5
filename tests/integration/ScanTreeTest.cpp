// Whole-volume listings (scan + every folder listed) of the fixture images, compared with their
// manifests and with The Sleuth Kit's fls on the same volumes.
#include "OutputSupport.h"
#include "TestSupport.h"

#include "session/DiskList.h"
#include "disk/SizeText.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "scan/ScanDispatch.h"
#include "scan/TreeListing.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include "tree/NodeModel.h"
#include <QStandardPaths>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {


// The name a row shows for a manifest path: "$R" entries of the recycle bin under the last
// component of their path before deletion, the recycle bin itself with "回收站".
QString shownPath(const QString &path, const QMap<QString, QString> &recycled)
{
    QStringList parts = path.split(QLatin1Char('/'));
    QString prefix;
    for (QString &part : parts) {
        prefix += (prefix.isEmpty() ? QString() : QStringLiteral("/")) + part;
        if (recycled.contains(prefix))
            part = recycled[prefix];
        else if (part == QLatin1String("$RECYCLE.BIN"))
            part += QStringLiteral("回收站");
    }
    return parts.join(QLatin1Char('/'));
}

// "path<TAB>size text" of every live file and folder of the volume at `start`.
QSet<QString> expectedRows(const QList<ManifestRow> &manifest, uint64_t start)
{
    QMap<QString, QString> recycled;
    for (const ManifestRow &e : manifest)
        if (e.volumeStart == start && e.state == QLatin1String("recycled") &&
            QFileInfo(e.path).fileName().startsWith(QLatin1String("$R")) &&
            QFileInfo(e.path).path().count(QLatin1Char('/')) == 1)
            recycled[e.path] = e.originalPath.section(QLatin1Char('\\'), -1);
    QSet<QString> rows;
    for (const ManifestRow &e : manifest) {
        if (e.volumeStart != start || (e.state != QLatin1String("live") && e.state != QLatin1String("recycled")))
            continue;
        const QString size = e.kind == QLatin1String("file") && e.size ? BytesToText(e.size) : QString();
        rows << shownPath(e.path, recycled) + QLatin1Char('\t') + size;
    }
    return rows;
}

struct VolumeScan {
    QSet<QString> rows;        // "path below the volume row<TAB>size"
    QMap<uint32_t, QStringList> namesByRecord;
    QString mark;              // column 8 of the volume row
    int rowCount = 0;
};

int listRowOf(const Recovery &r, uint64_t start)
{
    for (int i = 0; i < r.session.listLines.size(); ++i) {
        const int p = r.session.listLines[i].partitionIndex;
        if (p >= 0 && r.session.partitions[p].startSector == start)
            return i;
    }
    return -1;
}

VolumeScan scanWholeVolume(const QString &image, uint64_t start)
{
    TestEngine e({image});
    refreshDiskList(e.r);
    VolumeScan out;
    const int row = listRowOf(e.r, start);
    if (row < 0)
        return out;
    scanListRow(e.r, row);
    expandAllFolders(e.r);
    const QList<TreeLine> lines = treeLines(e.r);
    for (const TreeLine &l : lines) {
        if (l.path.size() == 1) {
            out.mark = l.mark;
            continue;
        }
        // A volume listed as freshly formatted shows the system files of its root too.
        if (out.mark == QStringLiteral("格") && l.path.size() == 2 && !l.record.isEmpty() && l.record.toUInt() < 24)
            continue;
        out.rows << l.path.mid(1).join(QLatin1Char('/')) + QLatin1Char('\t') + l.size;
        out.namesByRecord[l.record.toUInt()] << l.path.last();
        ++out.rowCount;
    }
    return out;
}

struct VolumeCase {
    const char *image;
    uint64_t start;
    const char *mark;
};

class ScanTree : public ::testing::TestWithParam<VolumeCase> {};

} // namespace

TEST_P(ScanTree, ListsEveryLiveFileAndFolderWithItsSize)
{
    const VolumeCase c = GetParam();
    const QString image = fixturePath(QString::fromLatin1(c.image));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "fixture " << c.image << " is not there";
    const QSet<QString> expected = expectedRows(readManifest(QFileInfo(image).completeBaseName()), c.start);
    ASSERT_FALSE(expected.isEmpty());
    const VolumeScan scan = scanWholeVolume(image, c.start);
    EXPECT_EQ(scan.mark, QString::fromUtf8(c.mark));
    const QSet<QString> missing = expected - scan.rows;
    const QSet<QString> extra = scan.rows - expected;
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << QStringList(missing.values()).mid(0, 10).join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(extra.isEmpty()) << "extra: " << QStringList(extra.values()).mid(0, 10).join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(scan.rowCount, expected.size()) << "every row once";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanTree,
                         ::testing::Values(VolumeCase{"mbr.img", 2048, "删"}, VolumeCase{"mbr.img", 86016, "删"},
                                           VolumeCase{"ntfs-small-mft.img", 2048, "删"},
                                           VolumeCase{"ntfs-geometry.img", 2048, "删"},
                                           VolumeCase{"ntfs-geometry.img", 69632, "删"},
                                           VolumeCase{"ntfs-geometry.img", 202752, "删"},
                                           VolumeCase{"disk-4kn.img", 2048, "删"},
                                           VolumeCase{"disk-4kn-mbr.img", 2048, "删"},
                                           VolumeCase{"disk-4kn-mbr.img", 38912, "删"},
                                           VolumeCase{"gpt.img", 2048, "删"}, VolumeCase{"gpt.img", 215040, "删"},
                                           VolumeCase{"ntfs-tree.img", 2048, "删"},
                                           VolumeCase{"ntfs-deleted.img", 2048, "删"},
                                           VolumeCase{"ntfs-damaged.img", 2048, "修"},
                                           VolumeCase{"ntfs-damaged.img", 6817792, "修"}));

namespace {

// (record, name) of every live non-system entry that fls -r lists for the volume.
QList<QPair<uint32_t, QString>> flsEntries(const QString &image, uint64_t start)
{
    QList<QPair<uint32_t, QString>> out;
    QProcess fls;
    fls.start(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-o"),
                                      QString::number(start), image});
    if (!fls.waitForFinished(60000))
        return out;
    const QStringList lines = QString::fromUtf8(fls.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0 || line.contains(QLatin1String(" * ")))
            continue;
        const QString path = line.mid(tab + 1);
        const uint32_t record = line.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('-'), 0, 0).toUInt();
        if (record < 24 || path.contains(QLatin1Char(':')) || path.startsWith(QLatin1String("$OrphanFiles")) ||
            path.startsWith(QLatin1String("$Extend")))
            continue;
        out << qMakePair(record, path.section(QLatin1Char('/'), -1));
    }
    return out;
}

} // namespace

TEST(ScanTreeFls, SameEntriesAsFlsOnImagesMadeByTheTools)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fls")).isEmpty())
        GTEST_SKIP() << "fls is not installed";
    const std::pair<const char *, uint64_t> volumes[] = {{"mbr.img", 2048}, {"gpt.img", 2048}, {"gpt.img", 215040},
                                                         {"ntfs-tree.img", 2048}};
    for (const auto &v : volumes) {
        const QString image = fixturePath(QString::fromLatin1(v.first));
        if (!QFileInfo::exists(image))
            continue;
        const QList<QPair<uint32_t, QString>> fls = flsEntries(image, v.second);
        const VolumeScan scan = scanWholeVolume(image, v.second);
        ASSERT_FALSE(fls.isEmpty()) << v.first;
        EXPECT_EQ(scan.rowCount, fls.size()) << v.first << " " << v.second;
        for (const auto &e : fls) {
            ASSERT_TRUE(scan.namesByRecord.contains(e.first)) << v.first << " record " << e.first;
            if (!e.second.startsWith(QLatin1String("$R"))) {
                EXPECT_TRUE(scan.namesByRecord[e.first].contains(e.second))
                    << v.first << " " << e.first << " " << e.second.toStdString();
            }
        }
    }
}
