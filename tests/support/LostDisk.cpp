#include "LostDisk.h"

#include "session/RawReader.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {
void putLe(QByteArray &bytes, int offset, uint64_t value, int length)
{
    for (int i = 0; i < length; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}
} // namespace

SparseImage::SparseImage(uint64_t sectors) : sectors_(sectors)
{
    path_ = QDir::tempPath() + QStringLiteral("/velmo-lost-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
            QStringLiteral(".img");
    QFile f(path_);
    if (f.open(QIODevice::WriteOnly))
        f.resize(qint64(sectors * 512));
}

SparseImage::~SparseImage() { QFile::remove(path_); }

void SparseImage::put(uint64_t sector, const QByteArray &bytes)
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadWrite))
        return;
    f.seek(qint64(sector * 512));
    f.write(bytes);
}

bool ReadLogPlatform::readAt(int handle, uint64_t offset, void *buffer, size_t length)
{
    ++readCalls;
    highestOffset = std::max(highestOffset, offset);
    for (const auto &f : failures)
        if (offset < f.first + f.second && f.first < offset + length)
            return false;
    return LinuxPlatform::readAt(handle, offset, buffer, length);
}

LostEngine::LostEngine(const QString &image) : platform((ensureQtApp(), QStringList{image})), r(platform, ui)
{
    openDevice(r, 0);
}

QByteArray ntfsBootSector(uint8_t sectorsPerCluster, uint64_t totalSectors, uint64_t mftCluster)
{
    QByteArray b(512, '\0');
    b[0] = char(0xEB);
    b[1] = char(0x52);
    b[2] = char(0x90);
    b.replace(3, 8, "NTFS    ");
    putLe(b, 11, 512, 2);
    b[13] = char(sectorsPerCluster);
    putLe(b, 40, totalSectors, 8);
    putLe(b, 48, mftCluster, 8);
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

QByteArray mftRecord(uint32_t number, int64_t firstCluster, uint16_t clusters, uint64_t realSize)
{
    QByteArray b(1024, '\0');
    b.replace(0, 4, "FILE");
    putLe(b, 4, 0x30, 2);
    putLe(b, 6, 3, 2);
    putLe(b, 0x14, 0x38, 2);
    putLe(b, 0x16, 1, 2);
    putLe(b, 0x2C, number, 4);
    putLe(b, 0x30, 0x0001, 2); // USN; the true sector ends (0) are in the array at 0x32, 0x34
    // $STANDARD_INFORMATION placeholder
    putLe(b, 0x38, 0x10, 4);
    putLe(b, 0x3C, 0x18, 4);
    // $DATA, non-resident, one run
    putLe(b, 0x50, 0x80, 4);
    putLe(b, 0x54, 0x48, 4);
    b[0x58] = 1;
    putLe(b, 0x50 + 0x20, 0x40, 2);
    putLe(b, 0x50 + 0x30, realSize, 8);
    b[0x90] = char(0x42); // 2 length bytes, 4 offset bytes
    putLe(b, 0x91, clusters, 2);
    putLe(b, 0x93, uint64_t(firstCluster), 4);
    putLe(b, 0x98, 0xFFFFFFFF, 4);
    putLe(b, 510, 0x0001, 2);
    putLe(b, 1022, 0x0001, 2);
    return b;
}

void putMft(SparseImage &image, uint64_t mftSector, int64_t mftCluster, uint16_t mftClusters, int64_t mirrorCluster,
            uint64_t bitmapBytes)
{
    image.put(mftSector, mftRecord(0, mftCluster, mftClusters));
    image.put(mftSector + 2, mftRecord(1, mirrorCluster, 1));
    for (uint32_t n = 2; n <= 5; ++n)
        image.put(mftSector + 2 * n, mftRecord(n, 0, 1));
    image.put(mftSector + 12, mftRecord(6, 0, 1, bitmapBytes));
}

void putMirror(SparseImage &image, uint64_t mirrorSector, int64_t mftCluster, uint16_t mftClusters,
               int64_t mirrorCluster)
{
    image.put(mirrorSector, mftRecord(0, mftCluster, mftClusters));
    image.put(mirrorSector + 2, mftRecord(1, mirrorCluster, 1));
    image.put(mirrorSector + 4, mftRecord(2, 0, 1));
    image.put(mirrorSector + 6, mftRecord(3, 0, 1));
}

std::vector<uint64_t> foundStarts(const Recovery &r)
{
    std::vector<uint64_t> starts;
    for (const VolumeRunSet &set : r.volumeRunSets)
        starts.push_back(set.partitionStart);
    return starts;
}
