// BMP: the size in the file header, checked against what the bitmap header says the pixels take.
#include "carve/CarveFormat.h"

namespace {

constexpr uint64_t kSlack = 4096; // padding some writers leave after the pixels

bool knownHeaderSize(uint32_t n) { return n == 12 || n == 40 || n == 52 || n == 56 || n == 64 || n == 108 || n == 124; }

bool matches(const uint8_t *p, size_t n)
{
    const ByteView v(p, n);
    return p[0] == 'B' && p[1] == 'M' && v.u32(6) == 0 && knownHeaderSize(v.u32(14)) && v.u32(10) >= 26;
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes vBytes = in.bytes(start, 54);
    const ByteView v = vBytes.view();
    const uint64_t fileSize = v.u32(2);
    const uint64_t dataAt = v.u32(10);
    const uint32_t header = v.u32(14);
    int64_t width, height;
    uint16_t planes, bits;
    uint32_t compression = 0, imageSize = 0;
    if (header == 12) {
        width = v.u16(18);
        height = v.u16(20);
        planes = v.u16(22);
        bits = v.u16(24);
    } else {
        width = v.i32(18);
        height = v.i32(22);
        planes = v.u16(26);
        bits = v.u16(28);
        compression = v.u32(30);
        imageSize = v.u32(34);
    }
    if (height < 0)
        height = -height;
    const bool bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (v.size() < 54 || planes != 1 || !bitsOk || width <= 0 || width > 1 << 20 || height == 0 ||
        height > 1 << 20 || dataAt < 14 + header || dataAt >= fileSize || compression > 6)
        return Measured::none();
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t pixels = (compression == 0 || compression == 3 || compression == 6) ? rowBytes * uint64_t(height) : imageSize;
    if (pixels == 0 || dataAt + pixels > fileSize || fileSize > dataAt + pixels + kSlack)
        return Measured::none();
    if (start + fileSize > in.end())
        return Measured::partial(in.end() - start, "bmp");
    return Measured::complete(fileSize, "bmp");
}

} // namespace

extern const CarveFormat kBmpFormat{"bmp", {'B'}, matches, measure};
