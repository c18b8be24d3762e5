// velmo-cli on volumes and disks of other geometries: 4096-byte sectors and MFT records, 64 KiB
// and 2 MiB clusters, disks of 4 KiB logical sectors (MBR, EBR and GPT in 4 KiB units), and a
// healthy volume whose $MFT is small. Every file comes out as the ntfs-3g mount wrote it.
#include "CliRunner.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct VolumeCase {
    const char *image;
    int row;        // list row of the volume
    uint64_t start; // its first 512-byte sector
};

// The volume row's tree name: the first column of the scan's first line.
QString volumeName(const QString &image, int row, const QStringList &extra = {})
{
    const CliResult scan = runVelmoCli(QStringList{QStringLiteral("--disk"), image, QStringLiteral("scan"),
                                                   QString::number(row)} + extra);
    return scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0);
}

int filesBelow(const QString &folder)
{
    int n = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++n;
    return n;
}

class CliGeometryCopy : public ::testing::TestWithParam<VolumeCase> {};

} // namespace

// Every live file of the volume, picked through its root entries, written bit-exact and nothing else.
TEST_P(CliGeometryCopy, EveryLiveFileComesOutBitExact)
{
    const VolumeCase c = GetParam();
    const QString image = fixturePath(QString::fromLatin1(c.image));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "fixture " << c.image << " not unpacked";
    const QString volume = volumeName(image, c.row);
    ASSERT_FALSE(volume.isEmpty());
    QSet<QString> roots;
    QList<ManifestRow> files;
    for (const ManifestRow &row : readManifest(QFileInfo(image).completeBaseName())) {
        if (row.volumeStart != c.start || row.state != QLatin1String("live"))
            continue;
        roots << volume + QLatin1Char('/') + row.path.section(QLatin1Char('/'), 0, 0);
        if (row.kind == QLatin1String("file"))
            files << row;
    }
    ASSERT_GE(files.size(), 20);
    QTemporaryDir dest;
    QStringList args{QStringLiteral("--disk"), image, QStringLiteral("copy"), QString::number(c.row), QStringLiteral("--pick")};
    args << QStringList(roots.values()) << QStringLiteral("--to") << dest.path();
    const CliResult run = runVelmoCli(args);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("written %1 files").arg(files.size()))) << run.out.toStdString();
    for (const ManifestRow &row : files) {
        SCOPED_TRACE(row.path.toStdString());
        const QString out = dest.filePath(row.path);
        EXPECT_EQ(QFileInfo(out).size(), row.size);
        EXPECT_EQ(sha256OfFile(out), row.sha256);
    }
    EXPECT_EQ(filesBelow(dest.path()), files.size());
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliGeometryCopy,
                         ::testing::Values(VolumeCase{"ntfs-geometry.img", 0, 2048},   // 4096-byte sectors
                                           VolumeCase{"ntfs-geometry.img", 1, 69632},  // 64 KiB clusters
                                           VolumeCase{"ntfs-geometry.img", 2, 202752}, // 2 MiB clusters
                                           VolumeCase{"disk-4kn.img", 0, 2048},
                                           VolumeCase{"disk-4kn-mbr.img", 1, 38912},
                                           VolumeCase{"ntfs-small-mft.img", 0, 2048}));

// The deleted file of each 4096-byte-sector volume is shown under the deleted files and copied
// back with its original bytes.
TEST(CliGeometry, DeletedFilesOfFourKibSectorVolumesComeBack)
{
    const VolumeCase cases[] = {{"ntfs-geometry.img", 0, 2048}, {"disk-4kn.img", 0, 2048}, {"disk-4kn-mbr.img", 0, 2048}};
    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.image);
        const QString image = fixturePath(QString::fromLatin1(c.image));
        if (!QFileInfo::exists(image))
            GTEST_SKIP() << "fixture " << c.image << " not unpacked";
        QString sha;
        for (const ManifestRow &row : readManifest(QFileInfo(image).completeBaseName()))
            if (row.volumeStart == c.start && row.path == QLatin1String("deleted.bin"))
                sha = row.sha256;
        ASSERT_FALSE(sha.isEmpty());
        const QString pick = QStringLiteral("删除过的文件/deleted.bin");
        const CliResult scan = runVelmoCli({QStringLiteral("--disk"), image, QStringLiteral("scan"),
                                            QString::number(c.row), QStringLiteral("--deleted")});
        EXPECT_TRUE(scan.out.contains(QLatin1Char('\n') + pick + QLatin1Char('\t'))) << scan.out.toStdString();
        QTemporaryDir dest;
        const CliResult copy = runVelmoCli({QStringLiteral("--disk"), image, QStringLiteral("copy"), QString::number(c.row),
                                            QStringLiteral("--deleted"), QStringLiteral("--pick"), pick,
                                            QStringLiteral("--to"), dest.path()});
        EXPECT_EQ(copy.status, 0) << copy.out.toStdString() << copy.err.toStdString();
        EXPECT_EQ(sha256OfFile(dest.filePath(pick)), sha);
    }
}

// Disks of 4 KiB logical sectors: the tables' starts and lengths, read in 4 KiB units, are listed
// in 512-byte sectors with the partitions' labels and sizes, as the manifests give them.
TEST(CliGeometry, FourKibSectorDisksListTheirPartitions)
{
    for (const char *name : {"disk-4kn.img", "disk-4kn-mbr.img"}) {
        SCOPED_TRACE(name);
        const QString image = fixturePath(QString::fromLatin1(name));
        if (!QFileInfo::exists(image))
            GTEST_SKIP() << "fixture " << name << " not unpacked";
        QStringList expected;
        for (const ManifestPartition &p : readManifestPartitions(QFileInfo(image).completeBaseName()))
            if (p.fs != QLatin1String("extended"))
                expected << QStringLiteral("%1 %2 %3").arg(p.start).arg(p.count).arg(p.label);
        const CliResult run = runVelmoCli({QStringLiteral("--disk"), image, QStringLiteral("list"), QStringLiteral("--json")});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        QStringList listed;
        for (const QJsonValue &v : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
            const QJsonObject row = v.toObject();
            if (row[QStringLiteral("kind")].toString() != QLatin1String("partition"))
                continue;
            listed << QStringLiteral("%1 %2 %3")
                          .arg(row[QStringLiteral("start_sector")].toVariant().toLongLong())
                          .arg(row[QStringLiteral("sector_count")].toVariant().toLongLong())
                          .arg(row[QStringLiteral("label")].toString());
        }
        EXPECT_EQ(listed, expected);
    }
}
