// Plain text: UTF-8 (with or without BOM), GBK/GB18030, or UTF-16 with a BOM, as Windows writes
// it. Its first 4 KiB decide that it is text and in which encoding; the whole file must then
// decode in that encoding without NULs or control characters other than the ones text uses.
#include "verify/FormatChecks.h"

namespace verify {
namespace {

constexpr uint64_t kSample = 4096;

enum class Encoding { None, Utf8, Gbk, Utf16Le, Utf16Be };

bool isTextControl(uint32_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x1B || c == '\b';
}

bool badControl(uint32_t c)
{
    return (c < 0x20 && !isTextControl(c)) || c == 0x7F;
}

bool inRange(uint8_t c, uint8_t low, uint8_t high)
{
    return c >= low && c <= high;
}

// Bytes of the UTF-8 sequence at `pos` (strict: no overlong forms, surrogates or values past
// U+10FFFF); 0 when invalid, -1 when the view ends inside it.
int utf8Length(const ByteView &v, uint64_t pos)
{
    const uint8_t c = v.u8(pos);
    if (c < 0x80)
        return badControl(c) ? 0 : 1;
    int n = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (inRange(c, 0xC2, 0xDF)) n = 2;
    else if (c == 0xE0) { n = 3; low = 0xA0; }
    else if (c == 0xED) { n = 3; high = 0x9F; }
    else if (inRange(c, 0xE1, 0xEF)) n = 3;
    else if (c == 0xF0) { n = 4; low = 0x90; }
    else if (c == 0xF4) { n = 4; high = 0x8F; }
    else if (inRange(c, 0xF1, 0xF3)) n = 4;
    else return 0;
    for (int i = 1; i < n; ++i) {
        if (pos + uint64_t(i) >= v.size())
            return -1;
        const uint8_t b = v.u8(pos + uint64_t(i));
        if (!inRange(b, i == 1 ? low : 0x80, i == 1 ? high : 0xBF))
            return 0;
    }
    return n;
}

// GB18030 (a superset of GBK): one, two or four bytes.
int gbkLength(const ByteView &v, uint64_t pos)
{
    const uint8_t c = v.u8(pos);
    if (c < 0x80)
        return badControl(c) ? 0 : 1;
    if (!inRange(c, 0x81, 0xFE))
        return 0;
    if (pos + 1 >= v.size())
        return -1;
    const uint8_t b = v.u8(pos + 1);
    if (inRange(b, 0x40, 0x7E) || inRange(b, 0x80, 0xFE))
        return 2;
    if (!inRange(b, 0x30, 0x39))
        return 0;
    if (pos + 3 >= v.size())
        return -1;
    return inRange(v.u8(pos + 2), 0x81, 0xFE) && inRange(v.u8(pos + 3), 0x30, 0x39) ? 4 : 0;
}

// UTF-16 code units: no NUL or stray control, surrogates in pairs.
int utf16Length(const ByteView &v, uint64_t pos, bool big)
{
    if (pos + 1 >= v.size())
        return -1;
    auto unit = [&](uint64_t at) { return big ? uint32_t(v.u8(at)) << 8 | v.u8(at + 1) : uint32_t(v.u16(at)); };
    const uint32_t u = unit(pos);
    if (u == 0 || badControl(u) || inRange(uint8_t(u >> 8), 0xDC, 0xDF))
        return 0;
    if (!inRange(uint8_t(u >> 8), 0xD8, 0xDB))
        return 2;
    if (pos + 3 >= v.size())
        return -1;
    return inRange(uint8_t(unit(pos + 2) >> 8), 0xDC, 0xDF) ? 4 : 0;
}

int unitLength(const ByteView &v, uint64_t pos, Encoding e)
{
    switch (e) {
    case Encoding::Utf8: return utf8Length(v, pos);
    case Encoding::Gbk: return gbkLength(v, pos);
    case Encoding::Utf16Le: return utf16Length(v, pos, false);
    case Encoding::Utf16Be: return utf16Length(v, pos, true);
    case Encoding::None: break;
    }
    return 0;
}

// Where the text stops decoding: the first bad unit's offset, the length when it ends inside a
// character, or -1 when all of it decodes. A view cut from a longer file (`cut`) may end inside one.
int64_t firstBad(const ByteView &v, uint64_t from, Encoding e, bool cut)
{
    uint64_t pos = from;
    while (pos < v.size()) {
        const int n = unitLength(v, pos, e);
        if (n == 0)
            return int64_t(pos);
        if (n < 0)
            return cut ? -1 : int64_t(pos);
        pos += uint64_t(n);
    }
    return -1;
}

uint64_t bomLength(const ByteView &v, Encoding *e)
{
    if (v.equals(0, "\xEF\xBB\xBF", 3)) { *e = Encoding::Utf8; return 3; }
    if (v.equals(0, "\xFF\xFE", 2)) { *e = Encoding::Utf16Le; return 2; }
    if (v.equals(0, "\xFE\xFF", 2)) { *e = Encoding::Utf16Be; return 2; }
    return 0;
}

Encoding encodingOf(const ByteView &v, uint64_t *start)
{
    Encoding e = Encoding::None;
    *start = bomLength(v, &e);
    const ByteView sample = v.sub(0, kSample);
    const bool cut = sample.size() < v.size();
    if (e != Encoding::None)
        return firstBad(sample, *start, e, cut) < 0 ? e : Encoding::None;
    for (Encoding candidate : {Encoding::Utf8, Encoding::Gbk})
        if (firstBad(sample, 0, candidate, cut) < 0)
            return candidate;
    return Encoding::None;
}

} // namespace

bool looksLikeText(const ByteView &v)
{
    uint64_t start = 0;
    return v.size() > 0 && encodingOf(v, &start) != Encoding::None;
}

Check checkText(const ByteView &v)
{
    uint64_t start = 0;
    const Encoding e = encodingOf(v, &start);
    Check result;
    if (e == Encoding::Utf16Le || e == Encoding::Utf16Be)
        result.type = QStringLiteral("文本(UTF-16)");
    const int64_t bad = firstBad(v, start, e, false);
    if (bad >= 0) {
        const QString type = result.type;
        result = Check::brokenAt(uint64_t(bad));
        result.type = type;
    }
    return result;
}

} // namespace verify
