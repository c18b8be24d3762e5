// Recognising a disk that is one bare volume from its sector 0.
#include "TestSupport.h"
#include "session/BareVolume.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QByteArray mbrSector(qint64 sector)
{
    QFile f(fixturePath(QStringLiteral("mbr.img")));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(sector * 512))
        return {};
    return f.read(512);
}

} // namespace

TEST(BareVolume, BootSectorsOfEachFileSystemAndWhatIsNoVolume)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("mbr.img"))))
        GTEST_SKIP() << "fixture mbr.img is not there";
    const QByteArray ntfs = mbrSector(2048);
    QByteArray badNtfs = ntfs;
    badNtfs[11] = 0; // bytes per sector 0
    badNtfs[12] = 0;
    QByteArray badCluster = ntfs;
    badCluster[13] = 3; // sectors per cluster not a power of two
    QByteArray gptProtective(512, '\0');
    gptProtective[450] = char(0xEE);
    gptProtective[510] = 0x55;
    gptProtective[511] = char(0xAA);
    const struct {
        const char *what;
        QByteArray sector;
        uint64_t diskSectors;
        bool found;
        uint64_t sectorCount;
    } cases[] = {
        {"NTFS", ntfs, 81920, true, 81920},
        {"NTFS on a shorter disk", ntfs, 50000, true, 50000},
        {"FAT32", mbrSector(169984), 0, true, 98304},
        {"exFAT", mbrSector(270336), 0, true, 40960},
        {"FAT16", mbrSector(311296), 0, true, 16384},
        {"master boot record", mbrSector(0), 409600, false, 0},
        {"extended boot record", mbrSector(83968), 0, false, 0},
        {"GPT protective record", gptProtective, 0, false, 0},
        {"NTFS id, no sector size", badNtfs, 0, false, 0},
        {"NTFS id, odd cluster", badCluster, 0, false, 0},
        {"zeros", QByteArray(512, '\0'), 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.sector.size(), 512);
        const BareVolume v = bareVolumeAt(reinterpret_cast<const uint8_t *>(c.sector.constData()), c.diskSectors);
        EXPECT_EQ(v.found, c.found);
        EXPECT_EQ(v.sectorCount, c.sectorCount);
    }
}
