// GZIP: the header, the deflate stream inflated to its last block, then the trailer whose CRC-32
// and length must match what was inflated.
#include "carve/CarveFormat.h"

#include <vector>
#include <zlib.h>

namespace {

constexpr uint64_t kMaxGzip = uint64_t(1) << 34;

bool matches(const uint8_t *p, size_t)
{
    return p[0] == 0x1F && p[1] == 0x8B && p[2] == 8 && (p[3] & 0xE0) == 0 && (p[8] == 0 || p[8] == 2 || p[8] == 4) &&
           p[9] <= 13;
}

// Offset of the deflate data after the optional header fields; 0 when they run off the input.
uint64_t dataStart(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes hBytes = in.bytes(start, 12);
    const ByteView h = hBytes.view();
    const uint8_t flags = h.u8(3);
    uint64_t pos = start + 10;
    if (flags & 4)
        pos += 2 + h.u16(10);
    for (uint8_t text : {uint8_t(8), uint8_t(16)}) {
        if (!(flags & text))
            continue;
        const uint64_t zero = in.find(pos, std::min(in.end(), pos + 65536), "", 1);
        if (zero == UINT64_MAX)
            return 0;
        pos = zero + 1;
    }
    if (flags & 2)
        pos += 2;
    return pos;
}

Measured measure(CarveInput &in, uint64_t start)
{
    uint64_t pos = dataStart(in, start);
    if (pos == 0)
        return Measured::none();
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return Measured::none();
    std::vector<uint8_t> out(256 * 1024);
    uint32_t crc = 0;
    uint64_t produced = 0;
    int status = Z_OK;
    const uint64_t limit = std::min(in.end(), start + kMaxGzip);
    while (status == Z_OK && pos < limit) {
        const CarveInput::Bytes b = in.blockBytes(pos, size_t(std::min<uint64_t>(limit - pos, 1 << 20)));
        if (b.size() == 0)
            break;
        z.next_in = const_cast<Bytef *>(b.data());
        z.avail_in = uInt(b.size());
        while (z.avail_in > 0 && status == Z_OK) {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            status = inflate(&z, Z_NO_FLUSH);
            const size_t n = out.size() - z.avail_out;
            crc = carveCrc32(crc, out.data(), n);
            produced += n;
            if (!in.spend(n)) // inflating is work too: a small stream can stand for terabytes
                status = Z_DATA_ERROR;
            if (status == Z_BUF_ERROR && z.avail_in > 0)
                status = Z_DATA_ERROR;
            else if (status == Z_BUF_ERROR)
                status = Z_OK;
        }
        pos += b.size() - z.avail_in;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return produced > 0 && pos >= start + 4096 ? Measured::partial(pos - start, "gz") : Measured::none();
    const CarveInput::Bytes trailerBytes = in.bytes(pos, 8);
    const ByteView trailer = trailerBytes.view();
    if (trailer.size() < 8)
        return Measured::partial(in.end() - start, "gz");
    if (trailer.u32(0) != crc || trailer.u32(4) != uint32_t(produced))
        return Measured::partial(pos - start, "gz");
    return Measured::complete(pos + 8 - start, "gz");
}

} // namespace

extern const CarveFormat kGzipFormat{"gz", {0x1F}, matches, measure};
