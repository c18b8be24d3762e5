// PDF: %%EOF at the end, the last startxref pointing at a cross-reference table or stream, each
// table (following /Prev) pointing at the objects it numbers, and every Flate-compressed
// stream inflating to its end (zlib's Adler-32 included) unless the file is encrypted.
#include "verify/FormatChecks.h"
#include "verify/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace verify {
namespace {

constexpr uint64_t kTail = 2048;        // where startxref and %%EOF are looked for
constexpr int kMaxSections = 256;       // incremental updates followed through /Prev
constexpr uint64_t kMaxEntries = 1u << 24;

bool isSpace(uint8_t c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0;
}

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// The last occurrence of `word` in [from, to), or -1.
int64_t findLast(const ByteView &v, uint64_t from, uint64_t to, const char *word)
{
    const size_t length = std::strlen(word);
    for (uint64_t pos = to >= length ? to - length + 1 : 0; pos-- > from;)
        if (v.equals(pos, word, length))
            return int64_t(pos);
    return -1;
}

// The first occurrence of `word` in [from, to), or -1.
int64_t findFirst(const ByteView &v, uint64_t from, uint64_t to, const char *word)
{
    const size_t length = std::strlen(word);
    for (uint64_t pos = from; pos + length <= to; ++pos)
        if (v.equals(pos, word, length))
            return int64_t(pos);
    return -1;
}

uint64_t skipSpace(const ByteView &v, uint64_t pos)
{
    while (pos < v.size() && isSpace(v.u8(pos)))
        ++pos;
    return pos;
}

// A decimal number at `*pos` (after white space); false when there is none.
bool readNumber(const ByteView &v, uint64_t *pos, uint64_t *value)
{
    uint64_t at = skipSpace(v, *pos), n = 0;
    const uint64_t start = at;
    while (at < v.size() && isDigit(v.u8(at)) && at - start < 19)
        n = n * 10 + (v.u8(at++) - '0');
    if (at == start)
        return false;
    *pos = at;
    *value = n;
    return true;
}

// "N G obj" at `pos`, N being `expected` (unless kAnyObject) or one off it: some writers number
// a table's subsection from 1 instead of 0, and readers accept it.
constexpr uint64_t kAnyObject = UINT64_MAX;
bool objectAt(const ByteView &v, uint64_t pos, uint64_t expected = kAnyObject)
{
    uint64_t number = 0, generation = 0;
    if (!readNumber(v, &pos, &number) || !readNumber(v, &pos, &generation))
        return false;
    const bool numbered = expected == kAnyObject || number == expected || number + 1 == expected || number == expected + 1;
    return numbered && v.equals(skipSpace(v, pos), "obj", 3);
}

// The offset of the /Prev section named in the trailer at `pos`, 0 when none.
uint64_t previousSection(const ByteView &v, uint64_t pos)
{
    const ByteView trailer = v.sub(pos, 4096);
    const int64_t stop = findFirst(trailer, 0, trailer.size(), "startxref");
    const ByteView dict = trailer.sub(0, stop < 0 ? trailer.size() : uint64_t(stop));
    const int64_t prev = findLast(dict, 0, dict.size(), "/Prev");
    uint64_t at = uint64_t(prev) + 5, value = 0;
    return prev >= 0 && readNumber(dict, &at, &value) ? value : 0;
}

// A classic table at `pos`: its subsections' in-use entries point at objects. Returns the
// offset of the first wrong entry's object, or of the table when it is malformed; 0 when sound.
uint64_t checkTable(const ByteView &v, uint64_t pos, uint64_t *end)
{
    uint64_t at = pos + 4, first = 0, count = 0, seen = 0;
    while (readNumber(v, &at, &first) && readNumber(v, &at, &count)) {
        at = skipSpace(v, at);
        if (count > kMaxEntries - seen || !v.has(at, count * 20))
            return pos;
        seen += count;
        for (uint64_t i = 0; i < count; ++i, at += 20) {
            uint64_t p = at, offset = 0, generation = 0;
            if (!readNumber(v, &p, &offset) || !readNumber(v, &p, &generation))
                return pos;
            const uint8_t kind = v.u8(skipSpace(v, p));
            if (kind == 'n' && offset != 0 && !objectAt(v, offset, first + i))
                return offset < v.size() ? offset : v.size();
            if (kind != 'n' && kind != 'f')
                return pos;
        }
    }
    *end = skipSpace(v, at);
    return v.equals(*end, "trailer", 7) ? 0 : at;
}

// The first Flate stream that does not inflate: its failing offset, else 0. A stream is the data
// between "stream" (after a dictionary naming /FlateDecode) and "endstream". Each stretch of the
// file is looked at once: a dictionary is sought only after the stream or keyword before it, and
// the "endstream" found last serves every keyword before it.
uint64_t checkFlateStreams(const ByteView &v)
{
    const uint8_t *data = v.data();
    uint64_t pos = 0, endstream = 0;
    bool endFound = false;
    while (pos < v.size()) {
        const void *hit = memmem(data + pos, v.size() - pos, "stream", 6);
        if (!hit)
            return 0;
        const uint64_t keyword = uint64_t(static_cast<const uint8_t *>(hit) - data);
        const uint64_t previous = pos;
        pos = keyword + 6;
        if (keyword >= 3 && v.equals(keyword - 3, "end", 3))
            continue;
        uint64_t start = pos;
        if (v.equals(start, "\r\n", 2))
            start += 2;
        else if (v.u8(start) == '\n' || v.u8(start) == '\r')
            start += 1;
        else
            continue; // the word inside something else
        const uint64_t dictFrom = std::max<uint64_t>(previous, keyword > 4096 ? keyword - 4096 : 0);
        const int64_t object = findLast(v, dictFrom, keyword, " obj");
        if (object < 0 || findFirst(v, uint64_t(object), keyword, "/FlateDecode") < 0)
            continue;
        if (!endFound || endstream < start) {
            const void *end = memmem(data + start, v.size() - start, "endstream", 9);
            endstream = end ? uint64_t(static_cast<const uint8_t *>(end) - data) : v.size();
            endFound = true;
        }
        const Inflated inflated = inflateView(v.sub(start, endstream - start), MAX_WBITS);
        if (!inflated.complete)
            return start + inflated.consumed;
        pos = endstream;
    }
    return 0;
}

bool encrypted(const ByteView &v)
{
    return memmem(v.data(), v.size(), "/Encrypt", 8) != nullptr;
}

} // namespace

Check checkPdf(const ByteView &v)
{
    const uint64_t tailStart = v.size() > kTail ? v.size() - kTail : 0;
    const int64_t eof = findLast(v, tailStart, v.size(), "%%EOF");
    const int64_t startxref = eof < 0 ? -1 : findLast(v, tailStart, uint64_t(eof), "startxref");
    if (eof < 0 || startxref < 0)
        return Check::brokenAt(v.size()); // cut before its end
    uint64_t at = uint64_t(startxref) + 9, section = 0;
    if (!readNumber(v, &at, &section))
        return Check::brokenAt(uint64_t(startxref));
    std::set<uint64_t> seen;
    for (int n = 0; section != 0 && n < kMaxSections; ++n) {
        if (section >= v.size())
            return Check::brokenAt(uint64_t(startxref));
        if (!seen.insert(section).second)
            return Check::brokenAt(section);
        if (v.equals(section, "xref", 4)) {
            uint64_t end = 0;
            if (const uint64_t bad = checkTable(v, section, &end))
                return Check::brokenAt(bad);
            section = previousSection(v, end);
        } else if (objectAt(v, section)) {
            // A cross-reference stream: an object whose dictionary says /Type /XRef.
            const ByteView head = v.sub(section, 1024);
            if (findLast(head, 0, head.size(), "/XRef") < 0)
                return Check::brokenAt(section);
            section = 0;
        } else {
            return Check::brokenAt(section);
        }
    }
    if (!encrypted(v))
        if (const uint64_t bad = checkFlateStreams(v))
            return Check::brokenAt(bad);
    return Check::sound();
}

} // namespace verify
