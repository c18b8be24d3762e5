// PDF: the length a linearised file states, else the last "%%EOF" that closes a sound trailer
// ("startxref" and an offset inside the file) before the file's extent ends: the end of the disk
// area, a sector that begins another file, or an empty sector after such a trailer.
#include "carve/CarveFormat.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t kMaxPdf = uint64_t(1) << 30;
constexpr size_t kTrailerLook = 64;
constexpr uint64_t kWindow = 1 << 20;

bool matches(const uint8_t *p, size_t)
{
    return std::memcmp(p, "%PDF-", 5) == 0 && p[5] >= '1' && p[5] <= '2' && p[6] == '.';
}

// The value of "/L" in a linearisation dictionary at the head of the file; 0 when there is none.
uint64_t linearisedLength(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes head = in.bytes(start, 1024);
    const std::string text(reinterpret_cast<const char *>(head.data()), head.size());
    const size_t lin = text.find("/Linearized");
    if (lin == std::string::npos)
        return 0;
    const size_t dictEnd = text.find(">>", lin);
    const size_t l = text.find("/L ", lin);
    if (l == std::string::npos || (dictEnd != std::string::npos && l > dictEnd))
        return 0;
    return std::strtoull(text.c_str() + l + 3, nullptr, 10);
}

// True when the "%%EOF" at `eof` closes "startxref N" with N inside the file.
bool soundTrailer(CarveInput &in, uint64_t start, uint64_t eof)
{
    const uint64_t from = eof >= start + kTrailerLook ? eof - kTrailerLook : start;
    const CarveInput::Bytes b = in.bytes(from, size_t(eof - from));
    const std::string text(reinterpret_cast<const char *>(b.data()), b.size());
    const size_t at = text.rfind("startxref");
    if (at == std::string::npos)
        return false;
    const char *digits = text.c_str() + at + 9;
    while (*digits == '\r' || *digits == '\n' || *digits == ' ')
        ++digits;
    if (*digits < '0' || *digits > '9')
        return false;
    return std::strtoull(digits, nullptr, 10) < eof - start;
}

// The end of the line after "%%EOF" (its CR, LF or CR LF belong to the file).
uint64_t afterEol(CarveInput &in, uint64_t pos)
{
    const CarveInput::Bytes vBytes = in.bytes(pos, 2);
    const ByteView v = vBytes.view();
    if (v.size() >= 1 && v.u8(0) == '\r')
        return pos + (v.size() == 2 && v.u8(1) == '\n' ? 2 : 1);
    if (v.size() >= 1 && v.u8(0) == '\n')
        return pos + 1;
    return pos;
}

bool emptySector(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// The first sector start in (from, to] that ends the file's extent: one that begins another file,
// or, once a trailer was seen, an empty one; UINT64_MAX when there is none.
uint64_t extentEnd(CarveInput &in, uint64_t from, uint64_t to, bool trailerSeen)
{
    for (uint64_t s = (from / kCarveSector + 1) * kCarveSector; s <= to; s += kCarveSector) {
        const CarveInput::Bytes b = in.bytes(s, kCarveSector);
        if (b.size() < 16)
            return s;
        if (startsKnownFile(b.data(), b.size()) || (trailerSeen && emptySector(b.data(), b.size())))
            return s;
    }
    return UINT64_MAX;
}

Measured measure(CarveInput &in, uint64_t start)
{
    const uint64_t stated = linearisedLength(in, start);
    if (stated >= 16 && stated <= kMaxPdf) {
        const CarveInput::Bytes tail = in.bytes(start + stated - 16, 16);
        const std::string t(reinterpret_cast<const char *>(tail.data()), tail.size());
        if (t.find("%%EOF") != std::string::npos)
            return Measured::complete(stated, "pdf");
    }
    const uint64_t limit = std::min(in.end(), start + kMaxPdf);
    uint64_t end = 0; // end of the last sound trailer
    uint64_t stop = UINT64_MAX;
    // A window at a time: where the extent ends in it, then the trailers before that.
    for (uint64_t pos = start; pos < limit && stop == UINT64_MAX;) {
        const uint64_t windowEnd = std::min(limit, (pos / kWindow + 1) * kWindow);
        stop = extentEnd(in, pos, windowEnd, end > 0);
        uint64_t searchEnd = std::min(stop, windowEnd);
        for (uint64_t from = pos;;) {
            const uint64_t eof = in.find(from, std::min(limit, searchEnd + 4), "%%EOF", 5);
            if (eof == UINT64_MAX || eof >= searchEnd)
                break;
            if (soundTrailer(in, start, eof)) {
                end = afterEol(in, eof + 5);
                if (stop == UINT64_MAX) {
                    stop = extentEnd(in, eof, windowEnd, true);
                    searchEnd = std::min(stop, windowEnd);
                }
            }
            from = eof + 5;
        }
        pos = windowEnd;
    }
    if (end == 0) // cut short: listed only when another file begins where it stops
        return stop != UINT64_MAX && stop < limit ? Measured::partial(stop - start, "pdf") : Measured::none();
    return Measured::complete(end - start, "pdf");
}

} // namespace

extern const CarveFormat kPdfFormat{"pdf", {'%'}, matches, measure};
