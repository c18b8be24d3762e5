// JPEG: the marker segments walked to EOI (lengths inside the file, scan data free of stray
// markers, restart markers in order), then the image decoded with libjpeg-turbo at 1/8 scale so
// that every entropy-coded block is read; a decoder warning (corrupt data, premature end) is damage.
#include "verify/BigEndian.h"
#include "verify/FormatChecks.h"

#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <vector>

namespace verify {
namespace {

// Above these, the decode is skipped and the marker walk alone decides: a progressive image keeps
// all its coefficients in memory (about 6 bytes a pixel), a sequential one only a band.
constexpr uint64_t kMaxSequentialPixels = uint64_t(1) << 30;
constexpr uint64_t kMaxProgressivePixels = uint64_t(64) << 20;

struct Walk {
    bool broken = false;
    uint64_t at = 0;          // where it broke, or the end of EOI
    bool progressive = false;
    uint64_t pixels = 0;
    uint64_t scanStart = 0;   // the first scan's entropy-coded data
    uint64_t scanEnd = 0;     // the end of the last scan's entropy-coded data
};

bool isStandalone(uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool isFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The markers that may follow a scan.
bool mayFollowScan(uint8_t marker)
{
    return marker == 0xD9 || marker == 0xDA || marker == 0xC4 || marker == 0xCC || marker == 0xDB
        || marker == 0xDC || marker == 0xDD || marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
}

// Entropy-coded data from `pos` to the marker that ends it. Returns that marker's offset, or the
// file's length when the data runs out; `brokenAt` is set on a stray marker or restart out of order.
uint64_t skipScanData(const ByteView &v, uint64_t pos, bool restarts, bool *broken)
{
    const uint8_t *data = v.data();
    const size_t size = v.size();
    unsigned expectedRestart = 0;
    while (pos < size) {
        const void *ff = std::memchr(data + pos, 0xFF, size - pos);
        if (!ff)
            return size;
        pos = uint64_t(static_cast<const uint8_t *>(ff) - data);
        if (pos + 1 >= size)
            return size;
        const uint8_t next = v.u8(pos + 1);
        if (next == 0x00 || next == 0xFF) {
            pos += next == 0x00 ? 2 : 1;
            continue;
        }
        if (next >= 0xD0 && next <= 0xD7) {
            if (restarts && unsigned(next - 0xD0) != expectedRestart) {
                *broken = true;
                return pos;
            }
            expectedRestart = (expectedRestart + 1) % 8;
            pos += 2;
            continue;
        }
        if (!mayFollowScan(next))
            *broken = true;
        return pos;
    }
    return size;
}

Walk walkMarkers(const ByteView &v)
{
    Walk w;
    uint64_t pos = 2;
    bool frame = false;
    bool restarts = false;
    auto fail = [&w](uint64_t at) {
        w.broken = true;
        w.at = at;
        return w;
    };
    while (pos < v.size()) {
        if (v.u8(pos) != 0xFF)
            return fail(pos);
        while (pos + 1 < v.size() && v.u8(pos + 1) == 0xFF)
            ++pos; // fill bytes
        if (pos + 1 >= v.size())
            break;
        const uint8_t marker = v.u8(pos + 1);
        if (marker == 0xD9) {
            w.at = pos + 2;
            return w;
        }
        if (isStandalone(marker)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0x00)
            return fail(pos);
        const uint32_t length = be16(v, pos + 2);
        if (pos + 4 > v.size())
            break;
        if (length < 2)
            return fail(pos);
        const uint64_t end = pos + 2 + length;
        if (end > v.size())
            break;
        if (isFrame(marker)) {
            if (length < 8)
                return fail(pos);
            frame = true;
            w.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            w.pixels = uint64_t(be16(v, pos + 5)) * be16(v, pos + 7);
        } else if (marker == 0xDD) {
            restarts = be16(v, pos + 4) != 0;
        }
        pos = end;
        if (marker == 0xDA) {
            if (!frame)
                return fail(pos - length - 2);
            if (w.scanStart == 0)
                w.scanStart = pos;
            bool broken = false;
            pos = skipScanData(v, pos, restarts, &broken);
            w.scanEnd = pos;
            if (broken)
                return fail(pos);
        }
    }
    return fail(v.size()); // the data ends before EOI
}

struct TjHandle {
    tjhandle handle = tjInitDecompress();
    ~TjHandle()
    {
        if (handle)
            tjDestroy(handle);
    }
};

tjhandle decoder()
{
    thread_local TjHandle tj;
    return tj.handle;
}

bool unsupported(tjhandle tj)
{
    const char *text = tjGetErrorStr2(tj);
    return text && (std::strstr(text, "Unsupported") || std::strstr(text, "unsupported"));
}

// Decodes [0, end) at 1/8 scale. Returns -1 when it decodes cleanly; -2 when the decoder cannot
// handle this kind of JPEG at all (the marker walk then stands alone); -3 when it stopped on damage
// it notices only where the data is already out of step (extraneous bytes, a marker too early);
// else, for damage seen where it lies (a bad Huffman code, a restart marker out of place), the
// fraction (in 1/1000) of the image rows written before the decoder stopped.
int decodeStop(const ByteView &v, uint64_t end)
{
    tjhandle tj = decoder();
    if (!tj)
        return -2;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    const auto *bytes = v.data();
    if (tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(end), &width, &height, &subsamp, &colorspace) != 0)
        return unsupported(tj) ? -2 : -3;
    const int w = TJSCALED(width, (tjscalingfactor{1, 8}));
    const int h = TJSCALED(height, (tjscalingfactor{1, 8}));
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const int format = cmyk ? TJPF_CMYK : TJPF_GRAY;
    const size_t rowBytes = size_t(w) * tjPixelSize[format];
    constexpr uint8_t kUnwritten = 0xA5;
    std::vector<uint8_t> out(rowBytes * size_t(h), kUnwritten);
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
    if (tjDecompress2(tj, bytes, static_cast<unsigned long>(end), out.data(), w, int(rowBytes), h, format, flags) == 0)
        return -1;
    if (tjGetErrorCode(tj) == TJERR_FATAL && unsupported(tj))
        return -2;
    const char *message = tjGetErrorStr2(tj);
    if (!message || !(std::strstr(message, "bad Huffman code") || std::strstr(message, "instead of RST")))
        return -3;
    int rows = 0;
    for (; rows < h; ++rows) {
        const uint8_t *row = out.data() + size_t(rows) * rowBytes;
        bool untouched = true;
        for (size_t i = 0; i < rowBytes && untouched; ++i)
            untouched = row[i] == kUnwritten;
        if (untouched)
            break;
    }
    return h > 0 ? int(uint64_t(rows) * 1000 / uint64_t(h)) : 0;
}

} // namespace

Check checkJpeg(const ByteView &v)
{
    const Walk w = walkMarkers(v);
    if (w.broken)
        return Check::brokenAt(w.at);
    const uint64_t cap = w.progressive ? kMaxProgressivePixels : kMaxSequentialPixels;
    if (w.pixels == 0 || w.pixels > cap)
        return Check::sound(); // the marker walk held; no decode for such a size
    const int stop = decodeStop(v, w.at);
    if (stop == -1 || stop == -2)
        return Check::sound();
    // A sequential image is written top down as its data is read, so the rows written place the
    // damage in the scan data; a progressive one is written only at the end.
    if (stop == -3 || w.progressive || w.scanEnd <= w.scanStart)
        return Check::brokenSomewhere();
    return Check::brokenAt(w.scanStart + (w.scanEnd - w.scanStart) * uint64_t(stop) / 1000);
}

} // namespace verify
