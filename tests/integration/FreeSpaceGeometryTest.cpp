// The free clusters of NTFS volumes of large clusters, against ntfsinfo's count on the same volume:
// a cluster of 128 KiB or more has its sectors-per-cluster byte as a power of two (0xF4: 4096).
#include "TestSupport.h"
#include "carve/FreeSpace.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(FreeSpaceGeometry, FreeClustersMatchNtfsinfoForEveryClusterSize)
{
    const QString path = fixturePath(QStringLiteral("ntfs-geometry.img"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "fixture ntfs-geometry.img is not there";
    QFile disk(path);
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    const CarveInput::ReadFn read = [&disk](uint64_t offset, void *buffer, size_t length) {
        return disk.seek(qint64(offset)) && disk.read(static_cast<char *>(buffer), qint64(length)) == qint64(length);
    };
    const struct {
        const char *label;
        uint64_t start, sectors;
        uint64_t clusterBytes, freeClusters; // ntfsinfo -m: "Cluster Size", "Free Clusters"
    } cases[] = {
        {"CLUSTER64K", 69632, 131072, 65536, 964},
        {"CLUSTER2M", 202752, 1048576, 2097152, 237},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const VolumeFreeSpace free = volumeFreeSpace(read, c.start, c.sectors);
        ASSERT_TRUE(free.known);
        EXPECT_EQ(free.freeBytes, c.freeClusters * c.clusterBytes);
        for (const ByteRange &r : free.ranges) {
            EXPECT_EQ((r.offset - c.start * 512) % c.clusterBytes, 0u);
            EXPECT_LE(r.end(), (c.start + c.sectors) * 512);
        }
    }
}
