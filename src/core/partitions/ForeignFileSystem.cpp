#include "partitions/ForeignFileSystem.h"

namespace {

// ext2/3/4 superblock at 1024: magic 0xEF53 at +0x38; the features tell the generations apart.
QString extName(const ByteView &head)
{
    constexpr size_t kSuper = 1024;
    if (!head.has(kSuper + 0x60, 4) || head.u16(kSuper + 0x38) != 0xEF53)
        return {};
    constexpr uint32_t kHasJournal = 0x4;                           // compat
    constexpr uint32_t kExtents = 0x40, k64Bit = 0x80, kFlexBg = 0x200; // incompat
    if (head.u32(kSuper + 0x60) & (kExtents | k64Bit | kFlexBg))
        return QStringLiteral("ext4");
    return head.u32(kSuper + 0x5C) & kHasJournal ? QStringLiteral("ext3") : QStringLiteral("ext2");
}

} // namespace

QString foreignFileSystemName(const ByteView &head)
{
    const struct {
        size_t offset;
        const char *magic;
        size_t length;
        const char *name;
    } signatures[] = {
        {0, "LUKS\xBA\xBE", 6, "LUKS"},
        {3, "-FVE-FS-", 8, "BitLocker"},
        {3, "ReFS", 4, "ReFS"},
        {0, "XFSB", 4, "XFS"},
        {32, "NXSB", 4, "APFS"},
        {1024, "H+", 2, "HFS+"},
        {1024, "HX", 2, "HFS+"},
        {0x10040, "_BHRfS_M", 8, "Btrfs"},
        {4086, "SWAPSPACE2", 10, "Linux swap"},
    };
    for (const auto &s : signatures)
        if (head.equals(s.offset, s.magic, s.length))
            return QString::fromLatin1(s.name);
    return extName(head);
}
