// A disk that is one bare volume of a file system Velmo cannot read (bare-ext4.img, made with
// mkfs.ext4): listed as that volume, whose scan names the file system instead of searching for
// lost partitions. Its sector 0 carries no partition table, so no partitioned disk passes for one.
#include "CliRunner.h"
#include "TestSupport.h"

#include "session/BareVolume.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(CliBareForeign, AnExt4VolumeGetsItsLineAndItsScanNamesIt)
{
    const QString disk = fixturePath(QStringLiteral("bare-ext4.img"));
    if (!QFileInfo::exists(disk))
        GTEST_SKIP() << "fixture bare-ext4.img is not there";
    const CliResult list = runVelmoCli({QStringLiteral("--disk"), disk, QStringLiteral("list")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << list.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0\tdisk0:"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("-16384"))) << lines[0].toStdString();
    const CliResult scan = runVelmoCli({QStringLiteral("--disk"), disk, QStringLiteral("scan"), QStringLiteral("0")});
    EXPECT_EQ(scan.status, 0) << scan.err.toStdString();
    EXPECT_TRUE(scan.err.contains(QStringLiteral("未找到任何文件：此分区的文件系统是 ext4"))) << scan.err.toStdString();
    EXPECT_FALSE(scan.err.contains(QStringLiteral("未找到丢失的分区"))) << scan.err.toStdString();
}

TEST(CliBareForeign, OnlyADiskWithoutPartitionTableIsOneForeignVolume)
{
    const QString path = fixturePath(QStringLiteral("bare-ext4.img"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "fixture bare-ext4.img is not there";
    const QByteArray ext4 = f.read(0x11000);
    QByteArray mbr = ext4;
    mbr[446 + 4] = char(0x83); // a partition entry
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    QByteArray gpt = ext4;
    gpt.replace(512, 8, "EFI PART");
    QByteArray emptyMbr = ext4;
    emptyMbr[510] = char(0x55);
    emptyMbr[511] = char(0xAA);
    const struct {
        const char *what;
        QByteArray head;
        uint64_t diskSectors;
        bool found;
    } cases[] = {
        {"bare ext4", ext4, 16384, true},
        {"size unknown", ext4, 0, false},
        {"an MBR entry", mbr, 16384, false},
        {"a GPT header", gpt, 16384, false},
        {"an MBR signature, no entry", emptyMbr, 16384, true},
        {"shorter than 4 KiB", ext4.left(2048), 16384, false},
    };
    for (const auto &c : cases) {
        const BareVolume v = bareForeignVolume(
            ByteView(reinterpret_cast<const uint8_t *>(c.head.constData()), size_t(c.head.size())), c.diskSectors);
        EXPECT_EQ(v.found, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(v.foreignName, QStringLiteral("ext4")) << c.what;
            EXPECT_EQ(v.sectorCount, c.diskSectors) << c.what;
        }
    }
}
