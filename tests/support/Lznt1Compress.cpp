#include "Lznt1Compress.h"

#include <algorithm>

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kWindow = 512;

unsigned lengthBitsAt(size_t pos)
{
    unsigned bits = 12;
    for (size_t p = pos - 1; p >= 0x10; p >>= 1)
        --bits;
    return bits;
}

std::vector<uint8_t> compressChunk(const uint8_t *src, size_t n)
{
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos < n) {
        const size_t flagsAt = out.size();
        out.push_back(0);
        for (int token = 0; token < 8 && pos < n; ++token) {
            size_t bestLength = 0, bestOffset = 0;
            if (pos > 0) {
                const unsigned lengthBits = lengthBitsAt(pos);
                const size_t maxOffset = std::min({pos, size_t(1) << (16 - lengthBits), kWindow});
                const size_t maxLength = std::min(n - pos, (size_t(1) << lengthBits) + 2);
                for (size_t offset = 1; offset <= maxOffset; ++offset) {
                    size_t length = 0;
                    while (length < maxLength && src[pos + length] == src[pos + length - offset])
                        ++length;
                    if (length > bestLength) {
                        bestLength = length;
                        bestOffset = offset;
                    }
                }
            }
            if (bestLength >= 3) {
                const unsigned lengthBits = lengthBitsAt(pos);
                const unsigned pair = unsigned((bestOffset - 1) << lengthBits) | unsigned(bestLength - 3);
                out[flagsAt] |= uint8_t(1u << token);
                out.push_back(uint8_t(pair));
                out.push_back(uint8_t(pair >> 8));
                pos += bestLength;
            } else {
                out.push_back(src[pos++]);
            }
        }
    }
    return out;
}

} // namespace

std::vector<uint8_t> lznt1Compress(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at < size; at += kChunk) {
        const size_t n = std::min(kChunk, size - at);
        std::vector<uint8_t> packed = compressChunk(data + at, n);
        const bool stored = packed.size() >= n;
        const size_t payload = stored ? n : packed.size();
        const unsigned header = unsigned(payload - 1) | (stored ? 0x3000u : 0xB000u);
        out.push_back(uint8_t(header));
        out.push_back(uint8_t(header >> 8));
        if (stored)
            out.insert(out.end(), data + at, data + at + n);
        else
            out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}
