// GIF: the screen descriptor and colour table, then extension blocks (the fixed sizes of the
// known ones) and images (inside the screen, their LZW codes each one the code table holds, the
// pixels enough for the image), every sub-block chain inside the file, up to the trailer.
#include "verify/FormatChecks.h"

#include <algorithm>
#include <vector>

namespace verify {
namespace {

uint64_t colourTableBytes(uint8_t packed)
{
    return (packed & 0x80) ? 3 * (uint64_t(2) << (packed & 7)) : 0;
}

// Skips a chain of sub-blocks from `pos`; returns the offset after its terminator, or 0 when the
// chain runs past the end of the file.
uint64_t skipSubBlocks(const ByteView &v, uint64_t pos)
{
    while (pos < v.size()) {
        const uint8_t length = v.u8(pos);
        pos += 1 + uint64_t(length);
        if (length == 0)
            return pos;
    }
    return 0;
}

// The LZW codes of an image's sub-blocks, decoded for their lengths only. Returns the offset of
// the sub-block where a code is not in the table or where the codes give more or fewer than `pixels`, else 0.
class LzwCheck {
public:
    LzwCheck(const ByteView &v, unsigned minCodeSize)
        : v_(v), minCodeSize_(minCodeSize), clear_(1u << minCodeSize), lengths_(4096, 1)
    {
        reset();
    }

    uint64_t run(uint64_t pos, uint64_t pixels)
    {
        uint64_t decoded = 0;
        while (pos < v_.size()) {
            const uint8_t length = v_.u8(pos);
            if (length == 0)
                break;
            for (uint64_t i = 1; i <= length; ++i) {
                bits_ |= uint32_t(v_.u8(pos + i)) << held_;
                held_ += 8;
                while (held_ >= codeSize_) {
                    const uint32_t code = bits_ & ((1u << codeSize_) - 1);
                    bits_ >>= codeSize_;
                    held_ -= codeSize_;
                    if (code == clear_ + 1)
                        return decoded < pixels ? pos : 0;
                    if (!take(code, &decoded) || decoded > pixels)
                        return pos;
                }
            }
            pos += 1 + uint64_t(length);
        }
        return decoded < pixels ? pos : 0;
    }

private:
    void reset()
    {
        next_ = clear_ + 2;
        codeSize_ = minCodeSize_ + 1;
        previous_ = -1;
    }

    bool take(uint32_t code, uint64_t *decoded)
    {
        if (code == clear_) {
            reset();
            return true;
        }
        if (code > next_ || (previous_ < 0 && code >= clear_) || (code == next_ && previous_ < 0))
            return false;
        const uint32_t length = code == next_ ? lengths_[size_t(previous_)] + 1 : lengths_[code];
        if (previous_ >= 0 && next_ < 4096) {
            lengths_[next_] = lengths_[size_t(previous_)] + 1;
            ++next_;
            if (next_ == (1u << codeSize_) && codeSize_ < 12)
                ++codeSize_;
        }
        *decoded += length;
        previous_ = int(code);
        return true;
    }

    const ByteView &v_;
    const uint32_t minCodeSize_, clear_;
    std::vector<uint32_t> lengths_;
    uint32_t next_ = 0, codeSize_ = 0, bits_ = 0, held_ = 0;
    int previous_ = -1;
};

// The sizes the known extensions' first sub-block must have (0: any).
unsigned fixedExtensionSize(uint8_t label)
{
    return label == 0xF9 ? 4 : label == 0x01 ? 12 : label == 0xFF ? 11 : 0;
}

} // namespace

Check checkGif(const ByteView &v)
{
    uint64_t pos = 13 + colourTableBytes(v.u8(10));
    while (pos < v.size()) {
        const uint8_t block = v.u8(pos);
        if (block == 0x3B)
            return Check::sound();
        uint64_t next = 0;
        if (block == 0x21) {
            const unsigned fixed = fixedExtensionSize(v.u8(pos + 1));
            if (fixed && pos + 2 < v.size() && v.u8(pos + 2) != fixed)
                return Check::brokenAt(pos);
            next = skipSubBlocks(v, pos + 2);
        } else if (block == 0x2C) {
            const uint64_t data = pos + 10 + colourTableBytes(v.u8(pos + 9));
            if (data >= v.size())
                break;
            const uint64_t width = v.u16(pos + 5), height = v.u16(pos + 7);
            const uint8_t codeSize = v.u8(data);
            if (codeSize < 1 || codeSize > 8)
                return Check::brokenAt(data);
            if (const uint64_t bad = LzwCheck(v, codeSize).run(data + 1, width * height))
                return Check::brokenAt(std::min<uint64_t>(bad, v.size()));
            next = skipSubBlocks(v, data + 1);
        } else {
            return Check::brokenAt(pos);
        }
        if (next == 0)
            break;
        pos = next;
    }
    return Check::brokenAt(v.size());
}

} // namespace verify
