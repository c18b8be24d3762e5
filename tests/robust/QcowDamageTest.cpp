// QCOW files whose tables point past the end of the file (cut short, or crafted): the image is
// refused with its reason when nothing can be read, else the clusters past the end read as failed
// and every other byte as the disk holds it.
#include "TestSupport.h"

#include "platform/images/DiskImage.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr uint64_t kCluster = 65536; // the fixture's clusters

uint64_t getBe64(const QByteArray &b, qint64 at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | uint8_t(b[int(at + i)]);
    return v;
}

void putBe64(QByteArray &b, qint64 at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[int(at + i)] = char(v >> (56 - 8 * i));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Byte offset of the fixture's first L2 table, and of its entry `j`.
qint64 l2Table(const QByteArray &qcow) { return qint64(getBe64(qcow, getBe64(qcow, 40)) & 0x00FFFFFFFFFFFE00ull); }
qint64 l2Entry(const QByteArray &qcow, uint64_t j) { return l2Table(qcow) + qint64(j * 8); }

// The guest cluster whose data lies last in the file.
uint64_t lastHostCluster(const QByteArray &qcow)
{
    uint64_t best = 0, bestHost = 0;
    for (uint64_t j = 0; j < kCluster / 8; ++j) {
        const uint64_t host = getBe64(qcow, l2Entry(qcow, j)) & 0x00FFFFFFFFFFFE00ull;
        if (host > bestHost) {
            bestHost = host;
            best = j;
        }
    }
    return best;
}

// A data cluster of the fixture in the middle of the disk (neither the first nor the last).
uint64_t middleDataCluster(const QByteArray &qcow)
{
    for (uint64_t j = 1; j < kCluster / 8; ++j)
        if (getBe64(qcow, l2Entry(qcow, j)) != 0)
            return j;
    return 0;
}

struct Damage {
    const char *name;
    std::function<QByteArray(QByteArray)> make; // from the fixture's bytes
    uint64_t failingCluster;                    // the guest cluster that reads as failed
    const char *refusal;                        // or the reason the image is refused
};

} // namespace

TEST(QcowDamage, ClustersPastTheFileEndReadAsFailedAndTheRestAsTheDisk)
{
    const QByteArray qcow = readFile(fixturePath(QStringLiteral("mbr-qcow2.img")));
    QFile raw(fixturePath(QStringLiteral("mbr.img")));
    if (qcow.isEmpty() || !raw.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "fixtures mbr-qcow2.img / mbr.img are not there";
    const uint64_t middle = middleDataCluster(qcow), last = lastHostCluster(qcow);
    ASSERT_GT(middle, 0u);
    ASSERT_GT(last, 0u);
    uint64_t firstHole = 0;
    while (getBe64(qcow, l2Entry(qcow, firstHole)) != 0)
        ++firstHole;
    const std::vector<Damage> cases{
        {"sound", [](QByteArray b) { return b; }, UINT64_MAX, nullptr},
        {"cut inside its last data cluster", [](QByteArray b) { return b.left(b.size() - 1000); }, last, nullptr},
        {"a data cluster running past the end",
         [middle](QByteArray b) {
             putBe64(b, l2Entry(b, middle), (uint64_t(1) << 63) | uint64_t(b.size() - 512));
             return b;
         },
         middle, nullptr},
        {"a data cluster wholly past the end",
         [middle](QByteArray b) {
             putBe64(b, l2Entry(b, middle), (uint64_t(1) << 63) | uint64_t(b.size() + kCluster));
             return b;
         },
         middle, nullptr},
        {"an L2 table running past the end",
         [](QByteArray b) {
             putBe64(b, qint64(getBe64(b, 40)), (uint64_t(1) << 63) | uint64_t(b.size() / kCluster * kCluster));
             return b;
         },
         0, "truncated or damaged"},
        {"an L1 table past the end",
         [](QByteArray b) {
             putBe64(b, 40, uint64_t(b.size() - 4));
             return b;
         },
         0, "damaged image: its L1 table runs past the end of the file"},
        {"an L1 table of 2^31 entries",
         [](QByteArray b) {
             b[36] = char(0x80);
             return b;
         },
         0, "damaged image: its L1 table claims"},
    };
    QTemporaryDir dir;
    std::vector<char> buffer(kCluster);
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.make(qcow));
        }
        ASSERT_EQ(detectImageFormat(path), ImageFormat::Qcow);
        const DiskOpen opened = openDiskImage(ImageFormat::Qcow, path);
        if (c.refusal) {
            EXPECT_EQ(opened.source, nullptr);
            EXPECT_TRUE(opened.error.contains(QLatin1String(c.refusal))) << opened.error.toStdString();
            continue;
        }
        ASSERT_NE(opened.source, nullptr) << opened.error.toStdString();
        ASSERT_EQ(opened.source->size(), uint64_t(raw.size()));
        // Every cluster the image holds data for (one L2 table maps the whole disk), and the first unallocated one.
        for (uint64_t cluster = 0; cluster < uint64_t(raw.size()) / kCluster; ++cluster) {
            if (getBe64(qcow, l2Entry(qcow, cluster)) == 0 && cluster != firstHole)
                continue;
            const bool ok = opened.source->readAt(cluster * kCluster, buffer.data(), kCluster);
            if (cluster == c.failingCluster) {
                EXPECT_FALSE(ok) << "cluster " << cluster << " read from past the end of the file";
                continue;
            }
            ASSERT_TRUE(ok) << "cluster " << cluster;
            ASSERT_TRUE(raw.seek(qint64(cluster * kCluster)));
            const QByteArray want = raw.read(qint64(kCluster));
            ASSERT_EQ(std::memcmp(buffer.data(), want.constData(), kCluster), 0) << "cluster " << cluster;
        }
    }
}

// Version 1 by hand: 512-byte clusters, L2 tables of 64 entries; guest clusters 0, 1 and 64 hold
// 'A', 'B', 'C'; cluster 1 is then pointed 100 bytes before the end of the file.
TEST(QcowDamage, VersionOneClusterPastTheEndReadsAsFailed)
{
    QByteArray v1(4608, '\0');
    v1.replace(0, 4, "QFI\xFB");
    v1[7] = 1;
    putBe64(v1, 24, 65536); // the disk's size
    v1[32] = 9;             // cluster bits
    v1[33] = 6;             // L2 bits
    putBe64(v1, 40, 512);   // L1 table
    putBe64(v1, 512, 1024);
    putBe64(v1, 520, 2048);
    const uint64_t data[][2] = {{0, 3072}, {1, 3584}, {64, 4096}};
    for (const auto &d : data) {
        putBe64(v1, qint64(d[0] < 64 ? 1024 + d[0] * 8 : 2048 + (d[0] - 64) * 8), d[1]);
        v1.replace(int(d[1]), 512, QByteArray(512, char('A' + (&d - data))));
    }
    QTemporaryDir dir;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        QByteArray bytes = v1;
        if (damaged)
            putBe64(bytes, 1024 + 8, uint64_t(bytes.size() - 100));
        const QString path = dir.filePath(damaged ? QStringLiteral("damaged.qcow") : QStringLiteral("sound.qcow"));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        const DiskOpen opened = openDiskImage(ImageFormat::Qcow, path);
        ASSERT_NE(opened.source, nullptr) << opened.error.toStdString();
        char sector[512];
        ASSERT_TRUE(opened.source->readAt(0, sector, 512));
        EXPECT_EQ(sector[0], 'A');
        ASSERT_TRUE(opened.source->readAt(64 * 512, sector, 512));
        EXPECT_EQ(sector[511], 'C');
        const bool read = opened.source->readAt(512, sector, 512);
        EXPECT_EQ(read, !damaged);
        if (read) {
            EXPECT_EQ(sector[0], 'B');
        }
    }
}
