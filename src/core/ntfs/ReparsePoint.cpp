#include "ntfs/ReparsePoint.h"

namespace {

constexpr size_t kHeader = 8;
constexpr size_t kGuid = 16;
constexpr uint32_t kMicrosoftBit = 0x80000000u;
constexpr uint32_t kCloudMask = 0xFFFF0FFFu;

QString utf16At(const ByteView &v, size_t offset, size_t bytes)
{
    const ByteView s = v.sub(offset, bytes & ~size_t(1));
    QString out;
    out.reserve(int(s.size() / 2));
    for (size_t i = 0; i + 1 < s.size() && s.u16(i) != 0; i += 2)
        out += QChar(s.u16(i));
    return out;
}

ReparseKind kindOf(uint32_t tag)
{
    switch (tag) {
    case reparseSymbolicLink: return ReparseKind::SymbolicLink;
    case reparseMountPoint: return ReparseKind::MountPoint;
    case reparseLxSymbolicLink: return ReparseKind::LxSymbolicLink;
    case reparseDedup: return ReparseKind::Dedup;
    case reparseWof: return ReparseKind::Wof;
    default: return (tag & kCloudMask) == reparseCloud ? ReparseKind::Cloud : ReparseKind::Other;
    }
}

// Substitute and print names of a symbolic link or mount point: four u16 (offset, length of each,
// relative to the path buffer at `buffer`).
bool decodeNames(const ByteView &data, size_t buffer, ReparsePoint &p)
{
    const size_t subOffset = data.u16(0), subLength = data.u16(2);
    const size_t printOffset = data.u16(4), printLength = data.u16(6);
    if (!data.has(buffer, 0) || !data.has(buffer + subOffset, subLength) ||
        !data.has(buffer + printOffset, printLength) || subLength == 0)
        return false;
    p.target = utf16At(data, buffer + subOffset, subLength);
    p.printName = utf16At(data, buffer + printOffset, printLength);
    return true;
}

} // namespace

ReparsePoint decodeReparsePoint(const ByteView &value)
{
    ReparsePoint p;
    if (!value.has(0, kHeader))
        return p;
    p.tag = value.u32(0);
    p.kind = kindOf(p.tag);
    const size_t dataStart = kHeader + ((p.tag & kMicrosoftBit) ? 0 : kGuid);
    const size_t dataLength = value.u16(4);
    if (!value.has(dataStart, dataLength))
        return p;
    const ByteView data = value.sub(dataStart, dataLength);
    p.status = ReparsePoint::Status::Ok;
    bool named = true;
    switch (p.kind) {
    case ReparseKind::SymbolicLink:
        named = data.has(0, 12) && decodeNames(data, 12, p);
        p.relative = named && (data.u32(8) & 1);
        break;
    case ReparseKind::MountPoint:
        named = data.has(0, 8) && decodeNames(data, 8, p);
        break;
    case ReparseKind::LxSymbolicLink: {
        named = data.has(0, 5);
        const ByteView text = data.sub(4, data.size());
        const char *bytes = reinterpret_cast<const char *>(text.data());
        p.target = QString::fromUtf8(bytes, int(qstrnlen(bytes, uint(text.size()))));
        p.relative = !p.target.startsWith(QLatin1Char('/'));
        break;
    }
    default:
        break;
    }
    if (!named) {
        p.status = ReparsePoint::Status::Damaged;
        p.target.clear();
        p.printName.clear();
    }
    return p;
}

QString reparseKindName(const ReparsePoint &point)
{
    switch (point.kind) {
    case ReparseKind::SymbolicLink: return QStringLiteral("symbolic link");
    case ReparseKind::MountPoint: return QStringLiteral("junction");
    case ReparseKind::LxSymbolicLink: return QStringLiteral("Linux subsystem symbolic link");
    case ReparseKind::Dedup: return QStringLiteral("deduplicated file");
    case ReparseKind::Wof: return QStringLiteral("overlay-compressed file");
    case ReparseKind::Cloud: return QStringLiteral("cloud placeholder");
    case ReparseKind::Other: break;
    }
    return QStringLiteral("reparse point 0x%1").arg(point.tag, 8, 16, QLatin1Char('0'));
}

QString linuxLinkTarget(const ReparsePoint &point)
{
    if (point.kind == ReparseKind::LxSymbolicLink)
        return point.target;
    QString t = point.target;
    if (t.startsWith(QLatin1String("\\??\\")))
        t = t.mid(4);
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return t;
}

QString interixLinkTarget(const ByteView &data)
{
    static const char kMagic[] = "IntxLNK\1";
    if (!data.equals(0, kMagic, 8))
        return {};
    return utf16At(data, 8, data.size() - 8);
}
