// GIF: screen descriptor, colour table, then image and extension blocks (sub-block chains)
// up to the trailer 0x3B.
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

constexpr uint64_t kMaxBlocks = 1 << 20;
constexpr uint64_t kMaxSubBlocks = 1 << 24;

bool matches(const uint8_t *p, size_t)
{
    return (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0) && (p[6] | p[7]) && (p[8] | p[9]);
}

// Skips a chain of sub-blocks (size byte, data) ending with a zero size; 0 when it runs off the input.
uint64_t skipSubBlocks(CarveInput &in, uint64_t pos)
{
    for (uint64_t i = 0; i < kMaxSubBlocks; ++i) {
        const CarveInput::Bytes vBytes = in.bytes(pos, 1);
        const ByteView v = vBytes.view();
        if (v.size() < 1)
            return 0;
        const uint8_t n = v.u8(0);
        pos += 1 + n;
        if (n == 0)
            return pos;
    }
    return 0;
}

uint64_t colourTable(uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes headBytes = in.bytes(start, 13);
    const ByteView head = headBytes.view();
    uint64_t pos = start + 13 + colourTable(head.u8(10));
    int images = 0;
    for (uint64_t i = 0; i < kMaxBlocks; ++i) {
        const CarveInput::Bytes vBytes = in.bytes(pos, 10);
        const ByteView v = vBytes.view();
        const uint8_t kind = v.u8(0);
        uint64_t next = 0;
        if (kind == 0x3B && v.size() >= 1)
            return images > 0 ? Measured::complete(pos + 1 - start, "gif") : Measured::none();
        if (kind == 0x21 && v.size() >= 2) {
            next = skipSubBlocks(in, pos + 2);
        } else if (kind == 0x2C && v.size() >= 10) {
            const uint64_t data = pos + 10 + colourTable(v.u8(9));
            const CarveInput::Bytes lzwBytes = in.bytes(data, 1);
            const ByteView lzw = lzwBytes.view();
            if (lzw.size() == 1 && lzw.u8(0) >= 2 && lzw.u8(0) <= 12)
                next = skipSubBlocks(in, data + 1);
            if (next)
                ++images;
        }
        if (next == 0)
            return images > 0 ? Measured::partial(pos - start, "gif") : Measured::none();
        pos = next;
    }
    return Measured::partial(pos - start, "gif");
}

} // namespace

extern const CarveFormat kGifFormat{"gif", {'G'}, matches, measure};
