// Files found by content on the reformatted card and NTFS images and on a bare disk where files in
// two pieces lie around whole photos: every file whose bytes still lie whole on the disk comes back
// bit-exact under its type (also when it starts inside a cut file's claimed range), nothing else
// claims to be complete, and a reformatted volume's free clusters alone hold them all.
#include "TestSupport.h"
#include "carve/Carver.h"
#include "carve/FreeSpace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

#include <map>

namespace {

struct ManifestFile {
    QString path, ext, sha256;
    uint64_t size = 0;
    int64_t firstSector = -1;
    bool contiguous = false;
};

std::vector<ManifestFile> readCarveManifest(const QString &name)
{
    std::vector<ManifestFile> out;
    QFile f(fixturePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    in.readLine(); // header
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        if (c.size() == 6)
            out.push_back({c[0], c[1], c[3], c[2].toULongLong(), c[4].toLongLong(), c[5] == QLatin1String("1")});
    }
    return out;
}

QByteArray extentBytes(QFile &disk, const CarvedFile &f)
{
    QByteArray out;
    for (const ByteRange &e : f.extents) {
        disk.seek(qint64(e.offset));
        out += disk.read(qint64(e.length));
    }
    return out;
}

// Carves a whole image file with a small block size, so that files cross block edges.
CarveResult carveImage(QFile &disk, size_t blockSize)
{
    CarveRequest req;
    req.diskEnd = uint64_t(disk.size());
    req.area = {{0, req.diskEnd}};
    req.blockSize = blockSize;
    req.read = [&disk](uint64_t offset, void *buffer, size_t length) {
        return disk.seek(qint64(offset)) && disk.read(static_cast<char *>(buffer), qint64(length)) == qint64(length);
    };
    return carveArea(req);
}

class CarveImage : public ::testing::TestWithParam<const char *> {};
class CarveVolume : public CarveImage {};

TEST_P(CarveImage, EveryWholeFileComesBackBitExactAndNothingElseClaimsComplete)
{
    const QString name = QString::fromLatin1(GetParam());
    const std::vector<ManifestFile> manifest = readCarveManifest(name + QStringLiteral(".manifest.tsv"));
    ASSERT_FALSE(manifest.empty());
    QFile disk(fixturePath(name + QStringLiteral(".img")));
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    for (size_t blockSize : {size_t(64 * 1024), CarveInput::kDefaultBlock}) {
        SCOPED_TRACE(blockSize);
        const CarveResult result = carveImage(disk, blockSize);
        EXPECT_FALSE(result.cancelled);
        std::map<uint64_t, const CarvedFile *> bySector;
        for (const CarvedFile &f : result.files)
            bySector[f.firstSector] = &f;
        std::map<QString, bool> expectedComplete; // sha256 -> found
        for (const ManifestFile &m : manifest) {
            SCOPED_TRACE(m.path.toStdString());
            if (m.firstSector < 0)
                continue;
            const auto it = bySector.find(uint64_t(m.firstSector));
            ASSERT_NE(it, bySector.end()) << "not found";
            const CarvedFile &f = *it->second;
            EXPECT_EQ(QString::fromStdString(f.ext), m.ext);
            if (m.contiguous) {
                EXPECT_TRUE(f.complete);
                EXPECT_EQ(f.size, m.size);
                EXPECT_EQ(QCryptographicHash::hash(extentBytes(disk, f), QCryptographicHash::Sha256).toHex(),
                          m.sha256.toLatin1());
                expectedComplete[m.sha256] = true;
            } else {
                EXPECT_FALSE(f.complete) << "a file in pieces passed off as complete";
            }
        }
        for (const CarvedFile &f : result.files) {
            if (!f.complete)
                continue;
            const QByteArray hash = QCryptographicHash::hash(extentBytes(disk, f), QCryptographicHash::Sha256).toHex();
            EXPECT_TRUE(expectedComplete.count(QString::fromLatin1(hash)))
                << "complete but not a written file: sector " << f.firstSector << " ." << f.ext;
        }
    }
}

// The volume formatted again reads fine: only its free clusters are carved, and they hold every
// old file (the new format's metadata took none of their clusters).
TEST_P(CarveVolume, FreeClustersOfTheNewVolumeHoldEveryOldFile)
{
    const QString name = QString::fromLatin1(GetParam());
    const std::vector<ManifestFile> manifest = readCarveManifest(name + QStringLiteral(".manifest.tsv"));
    QFile disk(fixturePath(name + QStringLiteral(".img")));
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    const CarveInput::ReadFn read = [&disk](uint64_t offset, void *buffer, size_t length) {
        return disk.seek(qint64(offset)) && disk.read(static_cast<char *>(buffer), qint64(length)) == qint64(length);
    };
    const VolumeFreeSpace free = volumeFreeSpace(read, 2048, uint64_t(disk.size()) / 512 - 2048);
    ASSERT_TRUE(free.known);
    EXPECT_LT(free.freeBytes, uint64_t(disk.size()) - 2048 * 512);
    CarveRequest req;
    req.read = read;
    req.diskEnd = uint64_t(disk.size());
    req.area = free.ranges;
    std::map<uint64_t, CarvedFile> found;
    for (const CarvedFile &f : carveArea(req).files)
        found[f.firstSector] = f;
    for (const ManifestFile &m : manifest) {
        if (!m.contiguous)
            continue;
        SCOPED_TRACE(m.path.toStdString());
        ASSERT_TRUE(found.count(uint64_t(m.firstSector)));
        EXPECT_TRUE(found[uint64_t(m.firstSector)].complete);
        EXPECT_EQ(found[uint64_t(m.firstSector)].size, m.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CarveImage, ::testing::Values("carve-card", "carve-ntfs", "carve-cut"));
INSTANTIATE_TEST_SUITE_P(Fixtures, CarveVolume, ::testing::Values("carve-card", "carve-ntfs"));

} // namespace
