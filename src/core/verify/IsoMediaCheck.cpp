// ISO base media (MP4, MOV, 3GP, HEIC): the top-level boxes tile the file exactly, the boxes
// inside moov tile it, and the index a player needs is there (moov; meta for still images).
#include "verify/BigEndian.h"
#include "verify/FormatChecks.h"

namespace verify {
namespace {

constexpr int kMaxBoxes = 1 << 20;

bool isBoxType(const ByteView &v, uint64_t at)
{
    for (uint64_t i = 0; i < 4; ++i) {
        const uint8_t c = v.u8(at + i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == 0xA9))
            return false;
    }
    return true;
}

struct Box {
    uint64_t size = 0;  // whole box, header included
    uint64_t header = 8;
};

// The box at `pos` of a range ending at `end`; size 0 when its header is malformed.
Box readBox(const ByteView &v, uint64_t pos, uint64_t end)
{
    Box box{be32(v, pos), 8};
    if (box.size == 1) {
        box.size = be64(v, pos + 8);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = end - pos; // to the end
    }
    if (box.size < box.header || !isBoxType(v, pos + 4))
        box.size = 0;
    return box;
}

// Walks the boxes of [pos, end): returns where they stop tiling it (end when the last box
// reaches past it), or 0 when they tile it exactly. `found` collects the types of interest.
uint64_t tile(const ByteView &v, uint64_t pos, uint64_t end, bool *moov, bool *meta, uint64_t *moovAt)
{
    for (int n = 0; pos < end && n < kMaxBoxes; ++n) {
        if (end - pos < 8)
            return pos;
        const Box box = readBox(v, pos, end);
        if (box.size == 0)
            return pos;
        if (box.size > end - pos)
            return end;
        if (v.equals(pos + 4, "moov", 4)) {
            *moov = true;
            *moovAt = pos;
        }
        if (v.equals(pos + 4, "meta", 4))
            *meta = true;
        pos += box.size;
    }
    return pos == end ? 0 : pos;
}

bool isStillImage(const ByteView &v)
{
    static const char *brands[] = {"heic", "heix", "mif1", "msf1", "avif", "avis"};
    for (const char *brand : brands)
        if (v.equals(8, brand, 4))
            return true;
    return false;
}

QString typeName(const ByteView &v)
{
    if (!v.equals(4, "ftyp", 4) || v.equals(8, "qt  ", 4))
        return QStringLiteral("MOV");
    if (isStillImage(v))
        return QStringLiteral("HEIF");
    if (v.equals(8, "3gp", 3))
        return QStringLiteral("3GP");
    return QStringLiteral("MP4");
}

} // namespace

bool looksLikeIsoMedia(const ByteView &v)
{
    if (!isBoxType(v, 4) || be32(v, 0) < 8)
        return false;
    static const char *first[] = {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};
    for (const char *type : first)
        if (v.equals(4, type, 4))
            return true;
    return false;
}

Check checkIsoMedia(const ByteView &v)
{
    bool moov = false, meta = false, inner = false;
    uint64_t moovAt = 0, ignored = 0;
    Check result;
    result.type = typeName(v);
    if (const uint64_t bad = tile(v, 0, v.size(), &moov, &meta, &moovAt)) {
        Check broken = Check::brokenAt(bad);
        broken.type = result.type;
        return broken;
    }
    if (moov) {
        const Box box = readBox(v, moovAt, v.size());
        if (const uint64_t bad = tile(v, moovAt + box.header, moovAt + box.size, &inner, &inner, &ignored)) {
            Check broken = Check::brokenAt(bad);
            broken.type = result.type;
            return broken;
        }
    }
    if (isStillImage(v) ? !meta : !moov) {
        Check broken = Check::brokenAt(v.size());
        broken.reason = isStillImage(v) ? QStringLiteral("缺少 meta 索引") : QStringLiteral("缺少 moov 索引");
        broken.type = result.type;
        return broken;
    }
    return result;
}

} // namespace verify
