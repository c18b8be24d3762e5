// A scan that finds nothing says so on stderr, naming the file system it cannot read.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void put32(QByteArray &b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// An MBR disk of 16 MiB whose one partition (sector 2048, 12 MiB, type byte 7) was
// formatted ext4 since: it starts with the superblock's magic and feature words mkfs.ext4 writes.
QString ext4Disk(const QTemporaryDir &dir)
{
    QByteArray disk(16 << 20, '\0');
    const int entry = 446;
    disk[entry + 4] = char(0x07);
    put32(disk, entry + 8, 2048);
    put32(disk, entry + 12, 24576);
    disk[510] = char(0x55);
    disk[511] = char(0xAA);
    const int sb = 2048 * 512 + 1024;
    disk[sb + 56] = char(0x53);
    disk[sb + 57] = char(0xEF);
    put32(disk, sb + 0x5C, 0x3C);
    put32(disk, sb + 0x60, 0x2C2);
    QFile f(dir.filePath(QStringLiteral("ext4.img")));
    if (!f.open(QIODevice::WriteOnly) || f.write(disk) != disk.size())
        return {};
    return f.fileName();
}

} // namespace

TEST(CliEmptyScan, AnUnreadableFileSystemIsNamed)
{
    QTemporaryDir dir;
    const QString disk = ext4Disk(dir);
    ASSERT_FALSE(disk.isEmpty());
    const CliResult list = runVelmoCli({QStringLiteral("--disk"), disk, QStringLiteral("list")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    const CliResult scan = runVelmoCli({QStringLiteral("--disk"), disk, QStringLiteral("scan"), QStringLiteral("0")});
    EXPECT_EQ(scan.status, 0) << scan.err.toStdString();
    EXPECT_TRUE(scan.err.contains(QStringLiteral("未找到任何文件：此分区的文件系统是 ext4"))) << scan.err.toStdString()
                                                                                   << list.out.toStdString();
}
