// MP3: an ID3v2 tag skipped, then MPEG audio frames, each header valid and the next one where its
// length says, to the end of the file or a closing tag (ID3v1, APE, Lyrics3).
#include "verify/BigEndian.h"
#include "verify/FormatChecks.h"

namespace verify {
namespace {

// Bytes of the MPEG audio frame whose header is at `pos`, 0 when it is no valid header.
// Free-format frames (bitrate index 0) have no length in their header and count as invalid.
uint64_t frameLength(const ByteView &v, uint64_t pos)
{
    const uint32_t h = be32(v, pos);
    if (!v.has(pos, 4) || (h >> 21) != 0x7FF)
        return 0;
    const uint32_t version = (h >> 19) & 3, layer = (h >> 17) & 3;
    const uint32_t bitrateIndex = (h >> 12) & 15, rateIndex = (h >> 10) & 3, padding = (h >> 9) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const uint16_t bitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const uint32_t rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - int(layer); // 0: layer I
    const uint64_t bitrate = uint64_t(bitrates[mpeg1 ? 0 : 1][layerIndex][bitrateIndex]) * 1000;
    const uint64_t rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    if (layerIndex == 0)
        return (12 * bitrate / rate + padding) * 4;
    const uint64_t samples = (layerIndex == 2 && !mpeg1) ? 72 : 144;
    return samples * bitrate / rate + padding;
}

uint64_t id3Length(const ByteView &v)
{
    if (!v.equals(0, "ID3", 3))
        return 0;
    const uint64_t size = uint64_t(v.u8(6) & 0x7F) << 21 | uint64_t(v.u8(7) & 0x7F) << 14
        | uint64_t(v.u8(8) & 0x7F) << 7 | (v.u8(9) & 0x7F);
    return 10 + size + ((v.u8(5) & 0x10) ? 10 : 0);
}

bool closingTag(const ByteView &v, uint64_t pos)
{
    return (v.equals(pos, "TAG", 3) && pos + 128 == v.size()) || v.equals(pos, "APETAGEX", 8)
        || v.equals(pos, "LYRICSBEGIN", 11) || v.equals(pos, "ID3", 3);
}

bool zerosFrom(const ByteView &v, uint64_t pos)
{
    for (; pos < v.size(); ++pos)
        if (v.u8(pos) != 0)
            return false;
    return true;
}

} // namespace

bool looksLikeMp3(const ByteView &v)
{
    if (v.equals(0, "ID3", 3) && v.u8(3) >= 2 && v.u8(3) <= 4)
        return true;
    const uint64_t first = frameLength(v, 0);
    return first != 0 && frameLength(v, first) != 0;
}

Check checkMp3(const ByteView &v)
{
    const uint64_t tag = id3Length(v);
    if (tag > v.size())
        return Check::brokenAt(v.size());
    uint64_t pos = tag;
    // Some taggers leave padding between the tag and the first frame.
    while (pos < v.size() && v.u8(pos) == 0 && pos < tag + 65536)
        ++pos;
    uint64_t frames = 0;
    while (pos < v.size()) {
        const uint64_t length = frameLength(v, pos);
        if (length == 0) {
            if (closingTag(v, pos) || (frames > 0 && zerosFrom(v, pos)))
                break;
            return Check::brokenAt(pos);
        }
        if (length > v.size() - pos)
            return Check::brokenAt(v.size());
        pos += length;
        ++frames;
    }
    return frames > 0 ? Check::sound() : Check::brokenAt(pos);
}

} // namespace verify
