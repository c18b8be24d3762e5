// Reparse-point values (links, junctions, other tags), Interix links and named $DATA streams,
// from attribute bytes as the real tools write them.
#include "NtfsBuilder.h"

#include "ntfs/DataStreams.h"
#include "ntfs/ReparsePoint.h"

#include <gtest/gtest.h>

using namespace ntfsb;

namespace {

ByteView viewOf(const QByteArray &b) { return ByteView(b.constData(), size_t(b.size())); }

// A link's reparse value: tag, names at the given offsets of the path buffer.
QByteArray linkValue(uint32_t tag, const QString &substitute, const QString &print, uint32_t flags = 0)
{
    const bool symlink = tag == reparseSymbolicLink;
    const QByteArray sub = utf16(substitute), pr = utf16(print);
    QByteArray data(symlink ? 12 : 8, '\0');
    // as Windows writes them: print name first, then the substitute name
    put16(data, 0, uint16_t(pr.size()));
    put16(data, 2, uint16_t(sub.size()));
    put16(data, 4, 0);
    put16(data, 6, uint16_t(pr.size()));
    if (symlink)
        put32(data, 8, flags);
    data += pr + sub;
    QByteArray v(8, '\0');
    put32(v, 0, tag);
    put16(v, 4, uint16_t(data.size()));
    return v + data;
}

QByteArray taggedValue(uint32_t tag, const QByteArray &data)
{
    QByteArray v(8, '\0');
    put32(v, 0, tag);
    put16(v, 4, uint16_t(data.size()));
    if (!(tag & 0x80000000u))
        v += QByteArray(16, '\x5A'); // the GUID of a third-party tag
    return v + data;
}

TEST(ReparsePoint, DecodesLinksAndNamesOtherTags)
{
    QByteArray lx(4, '\0');
    put32(lx, 0, 2);
    lx += QByteArray("../目标/file");
    const struct {
        const char *what;
        QByteArray value;
        ReparseKind kind;
        QString target, linux;
        bool relative;
        const char *name;
    } cases[] = {
        {"absolute symbolic link", linkValue(reparseSymbolicLink, "\\??\\C:\\Users\\lin\\文档", "C:\\Users\\lin\\文档"),
         ReparseKind::SymbolicLink, "\\??\\C:\\Users\\lin\\文档", "C:/Users/lin/文档", false, "symbolic link"},
        {"relative symbolic link", linkValue(reparseSymbolicLink, "..\\data\\a.txt", "..\\data\\a.txt", 1),
         ReparseKind::SymbolicLink, "..\\data\\a.txt", "../data/a.txt", true, "symbolic link"},
        {"junction", linkValue(reparseMountPoint, "\\??\\D:\\备份", "D:\\备份"), ReparseKind::MountPoint, "\\??\\D:\\备份",
         "D:/备份", false, "junction"},
        {"Linux subsystem link", taggedValue(reparseLxSymbolicLink, lx), ReparseKind::LxSymbolicLink, "../目标/file",
         "../目标/file", true, "Linux subsystem symbolic link"},
        {"deduplicated", taggedValue(reparseDedup, QByteArray(40, '\1')), ReparseKind::Dedup, "", "", false, "deduplicated file"},
        {"overlay", taggedValue(reparseWof, QByteArray(16, '\1')), ReparseKind::Wof, "", "", false, "overlay-compressed file"},
        {"cloud variant", taggedValue(0x9000601A, QByteArray(24, '\1')), ReparseKind::Cloud, "", "", false, "cloud placeholder"},
        {"third-party tag with GUID", taggedValue(0x00001234, QByteArray(4, '\1')), ReparseKind::Other, "", "", false,
         "reparse point 0x00001234"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ReparsePoint p = decodeReparsePoint(viewOf(c.value));
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.target, c.target);
        EXPECT_EQ(p.relative, c.relative);
        EXPECT_EQ(p.isLink(), !c.target.isEmpty());
        if (p.isLink()) {
            EXPECT_EQ(linuxLinkTarget(p), c.linux);
        }
        EXPECT_EQ(reparseKindName(p), c.name);
    }
    const ReparsePoint junction = decodeReparsePoint(viewOf(cases[2].value));
    EXPECT_EQ(junction.printName, "D:\\备份");
}

TEST(ReparsePoint, ShortOrDamagedValuesAreNotLinks)
{
    QByteArray outside = linkValue(reparseSymbolicLink, "\\??\\C:\\x", "C:\\x");
    put16(outside, 8 + 2, 400); // substitute name length past the buffer
    QByteArray cut = linkValue(reparseMountPoint, "\\??\\C:\\x", "C:\\x");
    cut.chop(2); // data length says more than there is
    const struct {
        const char *what;
        QByteArray value;
        ReparsePoint::Status status;
    } cases[] = {
        {"empty", QByteArray(), ReparsePoint::Status::TooShort},
        {"header only, data missing", cut, ReparsePoint::Status::TooShort},
        {"name outside the buffer", outside, ReparsePoint::Status::Damaged},
        {"link without names", taggedValue(reparseSymbolicLink, QByteArray(4, '\0')), ReparsePoint::Status::Damaged},
        {"third-party tag without its GUID", QByteArray::fromHex("3412000004000000"), ReparsePoint::Status::TooShort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ReparsePoint p = decodeReparsePoint(viewOf(c.value));
        EXPECT_EQ(p.status, c.status);
        EXPECT_FALSE(p.isLink());
        EXPECT_TRUE(p.target.isEmpty());
    }
}

TEST(ReparsePoint, InterixLinkFiles)
{
    EXPECT_EQ(interixLinkTarget(viewOf(QByteArray("IntxLNK\1", 8) + utf16("../上一级/b.txt"))), "../上一级/b.txt");
    EXPECT_EQ(interixLinkTarget(viewOf(QByteArray("IntxLNK\1", 8) + utf16("a") + QByteArray(4, '\0'))), "a");
    EXPECT_TRUE(interixLinkTarget(viewOf(QByteArray("IntxCHR\0", 8) + QByteArray(16, '\0'))).isEmpty());
    EXPECT_TRUE(interixLinkTarget(viewOf(QByteArray("IntxLN"))).isEmpty());
}

// A $DATA attribute header (name after the header), resident or not.
QByteArray dataAttribute(const QString &name, bool resident, uint64_t size, uint64_t startVcn = 0, uint16_t flags = 0)
{
    const int header = resident ? 0x18 : 0x40;
    const QByteArray n = utf16(name);
    QByteArray a(header, '\0');
    put32(a, 0, 0x80);
    a[8] = resident ? 0 : 1;
    a[9] = char(name.size());
    put16(a, 0x0A, uint16_t(header));
    put16(a, 0x0C, flags);
    if (resident) {
        put32(a, 0x10, uint32_t(size));
        put16(a, 0x14, uint16_t(header + n.size()));
    } else {
        put64(a, 0x10, startVcn);
        a[0x22] = (flags & 1) ? 4 : 0;
        put64(a, 0x28, (size + 4095) / 4096 * 4096);
        put64(a, 0x30, startVcn ? 0 : size);
        put64(a, 0x38, startVcn ? 0 : size);
    }
    a += n;
    a += QByteArray(resident ? int(size) : 8, '\0');
    put32(a, 4, uint32_t(a.size()));
    return a;
}

TEST(DataStreams, DecodesHeadersAndListsNamedStreamsOnce)
{
    const QByteArray unnamed = dataAttribute("", false, 100000, 0, 0x0001);
    const QByteArray zone = dataAttribute("Zone.Identifier", true, 26);
    const QByteArray big0 = dataAttribute("大流", false, 300000);
    const QByteArray big1 = dataAttribute("大流", false, 0, 40);
    const std::optional<DataStream> u = decodeDataStream(viewOf(unnamed));
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->name.isEmpty());
    EXPECT_TRUE(u->compressed);
    EXPECT_EQ(u->compressionUnitShift, 4u);
    EXPECT_EQ(u->size, 100000u);

    // the later extent (VCN 40) first, as an attribute list may order them
    const std::vector<DataStream> s = namedStreams({viewOf(unnamed), viewOf(big1), viewOf(zone), viewOf(big0)});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "大流");
    EXPECT_EQ(s[0].size, 300000u);
    EXPECT_FALSE(s[0].resident);
    EXPECT_EQ(s[1].name, "Zone.Identifier");
    EXPECT_EQ(s[1].size, 26u);
    EXPECT_TRUE(s[1].resident);

    QByteArray nameOutside = zone;
    nameOutside[9] = char(200);
    QByteArray notData = zone;
    put32(notData, 0, 0x30);
    EXPECT_FALSE(decodeDataStream(viewOf(nameOutside)));
    EXPECT_FALSE(decodeDataStream(viewOf(notData)));
    EXPECT_FALSE(decodeDataStream(viewOf(unnamed.left(0x30))));
}

} // namespace
