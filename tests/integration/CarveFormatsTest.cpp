// Each format's walker on the files the card fixture holds (made by the real tools), placed in old
// data: sound files come back whole with their exact size, cut or damaged ones never as complete,
// and random data gives nothing.
#include "CarveBytes.h"
#include "TestSupport.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

#include <random>

namespace {

struct Sample {
    QString path, ext;
    QByteArray bytes;
};

// The files that lie whole on the card image, read from it.
std::vector<Sample> cardSamples()
{
    std::vector<Sample> out;
    QFile manifest(fixturePath(QStringLiteral("carve-card.manifest.tsv")));
    QFile disk(fixturePath(QStringLiteral("carve-card.img")));
    if (!manifest.open(QIODevice::ReadOnly) || !disk.open(QIODevice::ReadOnly))
        return out;
    QTextStream in(&manifest);
    in.setCodec("UTF-8");
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        if (c.size() != 6 || c[5] != QLatin1String("1"))
            continue;
        disk.seek(c[4].toLongLong() * 512);
        out.push_back({c[0], c[1], disk.read(c[2].toLongLong())});
    }
    return out;
}

QByteArray noise(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    QByteArray out(int(n), Qt::Uninitialized);
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t word = gen();
        memcpy(out.data() + i, &word, std::min<size_t>(4, n - i));
    }
    return out;
}

// Old data with `file` written at sector 16 over it.
QByteArray diskWith(const QByteArray &file, uint32_t seed)
{
    QByteArray disk = noise(size_t(16 * 512 + file.size() + 256 * 1024), seed);
    disk.replace(16 * 512, file.size(), file);
    return disk;
}

class CarveFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() { samples_ = cardSamples(); }
    static std::vector<Sample> samples_;
};
std::vector<Sample> CarveFormats::samples_;

TEST_F(CarveFormats, SoundFileInOldDataComesBackWholeWithItsType)
{
    ASSERT_GE(samples_.size(), 30u);
    for (const Sample &s : samples_) {
        SCOPED_TRACE(s.path.toStdString());
        const CarveResult r = carveBytes(diskWith(s.bytes, 1), 4096); // small blocks: the file crosses their edges
        const CarvedFile *f = carvedAt(r, 16);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->complete);
        EXPECT_EQ(f->size, uint64_t(s.bytes.size()));
        EXPECT_EQ(QString::fromStdString(f->ext), s.ext);
    }
}

TEST_F(CarveFormats, CutOrDamagedFileIsNeverComplete)
{
    for (const Sample &s : samples_) {
        SCOPED_TRACE(s.path.toStdString());
        // The file's second half is gone (old data in its place) ...
        QByteArray cut = s.bytes;
        cut.replace(cut.size() / 2, cut.size() - cut.size() / 2, noise(size_t(cut.size() - cut.size() / 2), 2));
        // ... or the disk ends in its middle.
        const QByteArray atDiskEnd = QByteArray(16 * 512, '\0') + s.bytes.left(s.bytes.size() * 2 / 3);
        for (const QByteArray &disk : {diskWith(cut, 3), atDiskEnd}) {
            const CarveResult r = carveBytes(disk);
            const CarvedFile *f = carvedAt(r, 16);
            if (f) {
                EXPECT_LE(f->size, uint64_t(disk.size()) - 16 * 512);
                // A BMP, TIFF or OLE2 file states its size and the places of its data: damage inside
                // the data cannot be told from pixels or streams, only a missing end can.
                const bool sizeFromHeader = s.ext == "bmp" || s.ext == "tif" || s.ext == "cr2" || s.ext == "nef" ||
                                            s.ext == "arw" || s.ext == "dng" || s.ext == "doc" || s.ext == "xls" ||
                                            s.ext == "ppt" || s.ext == "sqlite" || s.ext == "wav" || s.ext == "mp4" ||
                                            s.ext == "mov" || s.ext == "3gp" || s.ext == "heic" || s.ext == "avi";
                if (&disk != &atDiskEnd && sizeFromHeader && f->complete)
                    continue;
                EXPECT_FALSE(f->complete) << f->size << " bytes listed as complete";
            }
        }
    }
}

TEST_F(CarveFormats, RandomDataAndBareSignaturesListNothing)
{
    EXPECT_TRUE(carveBytes(noise(size_t(48) << 20, 7)).files.empty());
    // The first 32 bytes of every sample at sector starts of old data: no file claims to be complete.
    QByteArray disk = noise(samples_.size() * 64 * 1024, 8);
    for (size_t i = 0; i < samples_.size(); ++i)
        disk.replace(int(i * 64 * 1024), 32, samples_[i].bytes.left(32));
    for (const CarvedFile &f : carveBytes(disk).files)
        EXPECT_FALSE(f.complete) << "sector " << f.firstSector << " ." << f.ext;
}

TEST_F(CarveFormats, StopKeepsWhatWasFoundAndSaysTheCarveIsIncomplete)
{
    ASSERT_FALSE(samples_.empty());
    QByteArray disk = noise(size_t(8) << 20, 9);
    disk.replace(0, samples_[0].bytes.size(), samples_[0].bytes);
    disk.replace(6 << 20, samples_[0].bytes.size(), samples_[0].bytes);
    CarveRequest req;
    req.diskEnd = uint64_t(disk.size());
    req.area = {{0, req.diskEnd}};
    req.blockSize = 1 << 20;
    req.read = [&disk](uint64_t offset, void *buffer, size_t length) {
        memcpy(buffer, disk.constData() + offset, length);
        return true;
    };
    std::vector<CarveProgress> reports;
    req.progress = [&reports](const CarveProgress &p) {
        reports.push_back(p);
        return false;
    };
    const CarveResult r = carveArea(req);
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].firstSector, 0u);
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(reports.back().bytesDone, reports.back().bytesTotal);
    EXPECT_EQ(reports.back().filesFound, 1u);
}

} // namespace
