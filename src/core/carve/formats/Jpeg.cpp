// JPEG: marker segments from SOI to EOI; segments are skipped by their lengths, so an EXIF
// thumbnail (a whole JPEG inside APP1) never ends the file early.
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

constexpr uint64_t kMaxSegments = 1 << 20;
constexpr uint64_t kMaxJpeg = uint64_t(1) << 31;

bool isStandaloneMarker(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }
bool isFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Markers with a length that may appear between SOI and EOI.
bool isSegmentMarker(uint8_t m)
{
    return (m >= 0xC0 && m <= 0xCF && m != 0xC8) || m == 0xDA || m == 0xDB || m == 0xDC || m == 0xDD ||
           m == 0xDE || m == 0xDF || (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

bool matches(const uint8_t *p, size_t)
{
    return p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && (p[3] >= 0xC0 && p[3] != 0xFF);
}

// Where the sound part of a broken file ends: the last sector start at or before `pos`.
uint64_t soundPart(uint64_t start, uint64_t pos)
{
    const uint64_t s = (pos - start) / kCarveSector * kCarveSector;
    return s > 0 ? s : pos - start;
}

struct EntropyEnd {
    enum Kind { Marker, OtherFile, Cut } kind;
    uint64_t pos; // the marker's 0xFF, the other file's sector, or where the data stops
};

// Entropy-coded data after SOS runs to the next marker that is neither a stuffed 0xFF00 nor a
// restart marker. A sector inside it that begins another file means the JPEG was cut there.
EntropyEnd entropyEnd(CarveInput &in, uint64_t pos, uint64_t limit)
{
    uint64_t nextSector = (pos + kCarveSector - 1) / kCarveSector * kCarveSector;
    while (pos < limit) {
        const CarveInput::Bytes b = in.blockBytes(pos, size_t(limit - pos));
        const uint8_t *base = b.data();
        const size_t n = b.size();
        if (n == 0)
            break;
        size_t i = 0;
        while (i < n) {
            const void *hit = std::memchr(base + i, 0xFF, n - i);
            const size_t ff = hit ? size_t(static_cast<const uint8_t *>(hit) - base) : n;
            for (; nextSector < pos + ff; nextSector += kCarveSector) {
                const CarveInput::Bytes s = in.bytes(nextSector, kCarveSector);
                if (s.size() >= 16 && startsKnownFile(s.data(), s.size()))
                    return {EntropyEnd::OtherFile, nextSector};
            }
            if (!hit)
                break;
            const CarveInput::Bytes pairBytes = in.bytes(pos + ff, 2);
            const ByteView pair = pairBytes.view();
            if (pair.size() < 2)
                return {EntropyEnd::Cut, pos + ff};
            const uint8_t m = pair.u8(1);
            if (m != 0x00 && !(m >= 0xD0 && m <= 0xD7) && m != 0xFF)
                return {EntropyEnd::Marker, pos + ff};
            i = ff + (m == 0xFF ? 1 : 2);
        }
        pos += std::max<size_t>(i, n);
    }
    return {EntropyEnd::Cut, std::min(pos, limit)};
}

Measured measure(CarveInput &in, uint64_t start)
{
    const uint64_t limit = std::min(in.end(), start + kMaxJpeg);
    uint64_t pos = start + 2;
    bool frame = false, scan = false;
    for (uint64_t seg = 0; seg < kMaxSegments; ++seg) {
        const CarveInput::Bytes vBytes = in.bytes(pos, 4);
        const ByteView v = vBytes.view();
        if (v.size() < 2)
            break;
        if (v.u8(0) != 0xFF)
            break;
        const uint8_t m = v.u8(1);
        if (m == 0xFF) {
            ++pos;
            continue;
        }
        if (m == 0xD9) {
            if (frame && scan)
                return Measured::complete(pos + 2 - start, "jpg");
            return Measured::none();
        }
        if (isStandaloneMarker(m)) {
            pos += 2;
            continue;
        }
        if (!isSegmentMarker(m) || v.size() < 4 || be16(v, 2) < 2)
            break;
        frame = frame || isFrameMarker(m);
        pos += 2 + be16(v, 2);
        if (m == 0xDA) {
            if (!frame)
                return Measured::none();
            scan = true;
            const EntropyEnd e = entropyEnd(in, pos, limit);
            if (e.kind != EntropyEnd::Marker)
                return Measured::partial(soundPart(start, e.pos), "jpg");
            pos = e.pos;
        }
    }
    if (!scan)
        return Measured::none();
    return Measured::partial(soundPart(start, std::min(pos, limit)), "jpg");
}

} // namespace

extern const CarveFormat kJpegFormat{"jpg", {0xFF}, matches, measure};
