// MP3: an ID3v2 tag (its size from the header), then MPEG audio frames chained by their lengths,
// then an optional ID3v1 tag. Without a tag, a run of frames is needed before anything is listed.
// A Xing/Info frame's stated length tells a cut file; without one, the chain's end is the file's.
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

constexpr int kFramesWithTag = 3;
constexpr int kFramesWithoutTag = 16;
constexpr uint64_t kMaxFrames = uint64_t(1) << 24;
constexpr uint64_t kMaxPadding = 64 * 1024;

struct Frame {
    uint32_t length = 0;
    uint32_t key = 0; // version, layer and sample rate: the same in every frame of a file
};

Frame frameAt(const ByteView &v, size_t o)
{
    static const int kBitrates[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static const int kRates[3] = {44100, 48000, 32000};
    Frame f;
    if (!v.has(o, 4) || v.u8(o) != 0xFF || (v.u8(o + 1) & 0xE0) != 0xE0)
        return f;
    const uint8_t b1 = v.u8(o + 1), b2 = v.u8(o + 2);
    const int version = (b1 >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const int layer = (b1 >> 1) & 3;   // 3: I, 2: II, 1: III
    const int bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3, padding = (b2 >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return f;
    const bool mpeg1 = version == 3;
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][3 - layer] [bitrateIndex] * 1000;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layer == 3)
        f.length = uint32_t((12 * bitrate / rate + padding) * 4);
    else
        f.length = uint32_t((layer == 1 && !mpeg1 ? 72 : 144) * bitrate / rate + padding);
    f.key = uint32_t(b1 & 0xFE) << 8 | uint32_t(b2 & 0x0C);
    return f;
}

bool isId3(const uint8_t *p)
{
    return std::memcmp(p, "ID3", 3) == 0 && p[3] >= 2 && p[3] <= 4 && p[5] != 0xFF && !((p[6] | p[7] | p[8] | p[9]) & 0x80);
}

bool matches(const uint8_t *p, size_t n)
{
    return isId3(p) || frameAt(ByteView(p, n), 0).length > 0;
}

// The audio length a Xing or Info frame at `frame` states (bytes of all frames); 0 when none does.
uint64_t statedAudioBytes(CarveInput &in, uint64_t frame, uint32_t length)
{
    const CarveInput::Bytes b = in.bytes(frame, std::min<uint32_t>(length, 64));
    const ByteView v = b.view();
    for (size_t o = 4; o + 16 <= v.size(); ++o) {
        if (!v.equals(o, "Xing", 4) && !v.equals(o, "Info", 4))
            continue;
        const uint32_t flags = be32(v, o + 4);
        if (!(flags & 2))
            return 0;
        return be32(v, o + ((flags & 1) ? 12 : 8));
    }
    return 0;
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes head = in.bytes(start, 10);
    uint64_t pos = start;
    bool tag = false;
    if (head.size() == 10 && isId3(head.data())) {
        const ByteView v = head.view();
        const uint64_t size = uint64_t(v.u8(6)) << 21 | uint64_t(v.u8(7)) << 14 | uint64_t(v.u8(8)) << 7 | v.u8(9);
        pos += 10 + size + ((v.u8(5) & 0x10) ? 10 : 0);
        tag = true;
        // Some writers pad after the tag: skip zeros up to the first frame.
        for (uint64_t skipped = 0; skipped < kMaxPadding; ++skipped) {
            const CarveInput::Bytes zBytes = in.bytes(pos, 1);
            const ByteView z = zBytes.view();
            if (z.size() == 0 || z.u8(0) != 0)
                break;
            ++pos;
        }
    }
    uint64_t frames = 0, stated = 0;
    uint32_t key = 0;
    const uint64_t firstFrame = pos;
    for (; frames < kMaxFrames; ++frames) {
        const CarveInput::Bytes vBytes = in.bytes(pos, 4);
        const ByteView v = vBytes.view();
        const Frame f = frameAt(v, 0);
        if (f.length < 21 || (frames > 0 && f.key != key))
            break;
        key = f.key;
        if (frames == 0)
            stated = statedAudioBytes(in, pos, f.length);
        if (pos + f.length > in.end())
            return Measured::partial(in.end() - start, "mp3");
        pos += f.length;
    }
    if (frames < uint64_t(tag ? kFramesWithTag : kFramesWithoutTag))
        return Measured::none();
    if (stated && pos - firstFrame < stated) // the frames stop before the length the file states
        return Measured::partial(pos - start, "mp3");
    const CarveInput::Bytes tag1 = in.bytes(pos, 3);
    if (tag1.view().equals(0, "TAG", 3) && pos + 128 <= in.end())
        pos += 128;
    return Measured::complete(pos - start, "mp3");
}

} // namespace

extern const CarveFormat kMp3Format{"mp3", {'I', 0xFF}, matches, measure};
