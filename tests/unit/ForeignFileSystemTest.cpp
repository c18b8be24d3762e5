// Naming the file systems a scan cannot read, by their signatures.
#include "TestSupport.h"
#include "partitions/ForeignFileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A volume head of zeros with `bytes` written at `offset`.
QByteArray headWith(int offset, const QByteArray &bytes, int size = int(kForeignProbeBytes))
{
    QByteArray head(size, '\0');
    if (offset + bytes.size() <= size)
        head.replace(offset, bytes.size(), bytes);
    return head;
}

// An ext superblock as mkfs writes it: magic, and the compat/incompat feature words it sets.
QByteArray extHead(uint32_t compat, uint32_t incompat)
{
    QByteArray head = headWith(1080, QByteArray("\x53\xEF", 2));
    for (int i = 0; i < 4; ++i) {
        head[1024 + 0x5C + i] = char((compat >> (8 * i)) & 0xFF);
        head[1024 + 0x60 + i] = char((incompat >> (8 * i)) & 0xFF);
    }
    return head;
}

QString nameOf(const QByteArray &head)
{
    return foreignFileSystemName(ByteView(head.constData(), size_t(head.size())));
}

} // namespace

TEST(ForeignFileSystem, SignaturesNameTheirFileSystem)
{
    const struct {
        QByteArray head;
        const char *name;
    } cases[] = {
        {extHead(0x3C, 0x2C2), "ext4"}, // mkfs.ext4's features
        {extHead(0x3C, 0x2), "ext3"},   // mkfs.ext3's: a journal, no extents
        {extHead(0x38, 0x2), "ext2"},
        {headWith(0, "XFSB"), "XFS"},
        {headWith(0x10040, "_BHRfS_M"), "Btrfs"},
        {headWith(1024, "H+\x00\x04"), "HFS+"},
        {headWith(1024, "HX\x00\x05"), "HFS+"},
        {headWith(32, "NXSB"), "APFS"},
        {headWith(0, QByteArray("\0\0\0ReFS\0\0\0\0", 11)), "ReFS"},
        {headWith(0, "LUKS\xBA\xBE"), "LUKS"},
        {headWith(0, "\xEB\x58\x90-FVE-FS-"), "BitLocker"},
        {headWith(4086, "SWAPSPACE2"), "Linux swap"},
        {headWith(0, "\xEB\x52\x90NTFS    "), ""}, // readable here: not foreign
        {headWith(0, ""), ""},
        // A head cut short (a tiny volume) is read only as far as it goes.
        {headWith(0x10040, "_BHRfS_M", 4096), ""},
        {headWith(1080, "\x53\xEF", 1082), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nameOf(c.head), QString::fromLatin1(c.name)) << c.name;
}

TEST(ForeignFileSystem, VolumesOurReadersTakeAreNotForeign)
{
    // mbr.img's NTFS, FAT32, exFAT and FAT16 partitions.
    if (!QFileInfo::exists(fixturePath(QStringLiteral("mbr.img"))))
        GTEST_SKIP() << "fixture mbr.img is not there";
    QFile f(fixturePath(QStringLiteral("mbr.img")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (qint64 sector : {2048, 169984, 270336, 311296}) {
        ASSERT_TRUE(f.seek(sector * 512));
        EXPECT_EQ(nameOf(f.read(qint64(kForeignProbeBytes))), QString()) << sector;
    }
}
