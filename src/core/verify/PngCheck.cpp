// PNG: chunks from IHDR to IEND, each inside the file with a valid type and a matching CRC-32.
#include "verify/BigEndian.h"
#include "verify/FormatChecks.h"

#include <zlib.h>

#include <algorithm>

namespace verify {
namespace {

bool isChunkType(const ByteView &v, uint64_t offset)
{
    for (uint64_t i = 0; i < 4; ++i) {
        const uint8_t c = v.u8(offset + i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

} // namespace

// zlib's CRC-32 over a bounded range of the file (the caller checked it lies inside).
uint32_t crc32Of(const ByteView &v, uint64_t offset, uint64_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const ByteView range = v.sub(offset, length);
    size_t done = 0;
    while (done < range.size()) {
        const size_t step = std::min<size_t>(range.size() - done, 1u << 30);
        crc = crc32(crc, range.data() + done, uInt(step));
        done += step;
    }
    return uint32_t(crc);
}

Check checkPng(const ByteView &v)
{
    uint64_t pos = 8;
    bool first = true;
    while (pos < v.size()) {
        if (!v.has(pos, 8))
            break;
        const uint64_t length = be32(v, pos);
        if (length > 0x7FFFFFFFu || !isChunkType(v, pos + 4))
            return Check::brokenAt(pos);
        if (first && !v.equals(pos + 4, "IHDR", 4))
            return Check::brokenAt(pos);
        first = false;
        if (!v.has(pos + 8, length + 4))
            break;
        if (crc32Of(v, pos + 4, length + 4) != be32(v, pos + 8 + length))
            return Check::brokenAt(pos);
        if (v.equals(pos + 4, "IEND", 4))
            return Check::sound();
        pos += 12 + length;
    }
    return Check::brokenAt(v.size());
}

} // namespace verify
