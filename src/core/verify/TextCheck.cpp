// Plain text: UTF-8 or GBK/GB18030 (with or without a BOM), or UTF-16 with a BOM as Windows
// writes it. Its first 4 KiB decide that it is text; the whole file must then stay text: no stretch
// dense with bytes that are no text (NULs, control characters text does not use, invalid sequences).
#include "verify/FormatChecks.h"

#include <cstring>

namespace verify {
namespace {

constexpr uint64_t kSample = 4096;

enum class Encoding { None, Utf8, Utf16Le, Utf16Be };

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

// High bytes of UTF-16 units that text hardly uses: CJK extension A, Yi and the scripts near it,
// the private use area. Random bytes read as UTF-16 land there for a quarter of their units.
bool rareInText(uint32_t unit)
{
    const uint32_t high = unit >> 8;
    return (high >= 0x34 && high <= 0x4D) || (high >= 0xA0 && high <= 0xAB) || (high >= 0xE0 && high <= 0xF8);
}

// UTF-16 code units: no NUL, stray control or rare unit, surrogates in pairs.
int utf16Length(const ByteView &v, uint64_t pos, bool big)
{
    if (pos + 1 >= v.size())
        return -1;
    auto unit = [&](uint64_t at) { return big ? uint32_t(v.u8(at)) << 8 | v.u8(at + 1) : uint32_t(v.u16(at)); };
    const uint32_t u = unit(pos);
    if (u == 0 || badControl(u) || rareInText(u) || inRange(uint8_t(u >> 8), 0xDC, 0xDF))
        return 0;
    if (!inRange(uint8_t(u >> 8), 0xD8, 0xDB))
        return 2;
    if (pos + 3 >= v.size())
        return -1;
    return inRange(uint8_t(unit(pos + 2) >> 8), 0xDC, 0xDF) ? 4 : 0;
}

// Bytes of the character at `pos`: by the BOM's UTF-16, else UTF-8 or, failing that, GB18030
// (text without a BOM often mixes what editors saved over the years). 0 for a byte that is no
// text; -1 when the view ends inside a character.
int unitLength(const ByteView &v, uint64_t pos, Encoding e)
{
    if (e == Encoding::Utf16Le || e == Encoding::Utf16Be)
        return utf16Length(v, pos, e == Encoding::Utf16Be);
    const int utf8 = utf8Length(v, pos);
    return utf8 != 0 ? utf8 : gbkLength(v, pos);
}

// Where the text stops being text: a stretch of kWindow characters (bytes, or UTF-16 units)
// holding more than kBadInWindow that are no text (binary data, zeros from an unreadable area), reported at its first bad
// byte; -1 when there is none. A stray odd byte (a legacy code page, a control character an
// editor kept) is no damage. `badCount` gets how many bad bytes there were in all.
constexpr uint64_t kWindow = 32;
constexpr int kBadInWindow = 8;

int64_t firstBadStretch(const ByteView &v, uint64_t from, Encoding e, uint64_t *badCount)
{
    uint64_t recent[kBadInWindow + 1] = {};
    uint64_t bad = 0, pos = from;
    const uint64_t step = (e == Encoding::Utf16Le || e == Encoding::Utf16Be) ? 2 : 1;
    while (pos < v.size()) {
        const int n = unitLength(v, pos, e);
        if (n < 0)
            break; // ends inside a character: a cut file, which text cannot tell
        if (n > 0) {
            pos += uint64_t(n);
            continue;
        }
        recent[bad % (kBadInWindow + 1)] = pos;
        ++bad;
        if (bad > uint64_t(kBadInWindow)) {
            const uint64_t first = recent[bad % (kBadInWindow + 1)];
            if (pos - first < kWindow * step) {
                *badCount = bad;
                return int64_t(first);
            }
        }
        pos += step;
    }
    *badCount = bad;
    return -1;
}

uint64_t bomLength(const ByteView &v, Encoding *e)
{
    if (v.equals(0, "\xEF\xBB\xBF", 3)) { *e = Encoding::Utf8; return 3; }
    if (v.equals(0, "\xFF\xFE", 2)) { *e = Encoding::Utf16Le; return 2; }
    if (v.equals(0, "\xFE\xFF", 2)) { *e = Encoding::Utf16Be; return 2; }
    return 0;
}

bool hasNul(const ByteView &v)
{
    return std::memchr(v.data(), 0, v.size()) != nullptr;
}

// Text when its first 4 KiB hold no NUL (UTF-16: no NUL unit) and at most 1% bytes that are no text.
Encoding encodingOf(const ByteView &v, uint64_t *start)
{
    Encoding e = Encoding::Utf8;
    *start = bomLength(v, &e);
    const ByteView sample = v.sub(0, kSample);
    const bool utf16 = e == Encoding::Utf16Le || e == Encoding::Utf16Be;
    if (!utf16 && hasNul(sample))
        return Encoding::None;
    uint64_t bad = 0;
    if (firstBadStretch(sample, *start, e, &bad) >= 0 || bad * 100 > sample.size())
        return Encoding::None;
    return e;
}

} // namespace

bool looksLikeText(const ByteView &v)
{
    uint64_t start = 0;
    return v.size() > 0 && encodingOf(v, &start) != Encoding::None;
}

Check checkText(const ByteView &v)
{
    uint64_t start = 0, bad = 0;
    const Encoding e = encodingOf(v, &start);
    Check result;
    if (e == Encoding::Utf16Le || e == Encoding::Utf16Be)
        result.type = QStringLiteral("文本(UTF-16)");
    const int64_t at = firstBadStretch(v, start, e, &bad);
    if (at >= 0) {
        const QString type = result.type;
        result = Check::brokenAt(uint64_t(at));
        result.type = type;
    }
    return result;
}

} // namespace verify
