// BMP: the header's sizes against the file's length (pixel data offset, the rows the width,
// height and bit depth need, the size field).
#include "verify/FormatChecks.h"

namespace verify {
namespace {

bool knownInfoSize(uint32_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

} // namespace

bool looksLikeBmp(const ByteView &v)
{
    return v.equals(0, "BM", 2) && v.u32(6) == 0 && knownInfoSize(v.u32(14));
}

Check checkBmp(const ByteView &v)
{
    const uint32_t infoSize = v.u32(14);
    const uint64_t dataOffset = v.u32(10);
    const bool core = infoSize == 12;
    const int64_t width = core ? v.u16(18) : v.i32(18);
    const int64_t height = core ? v.u16(20) : v.i32(22);
    const uint32_t bits = core ? v.u16(24) : v.u16(28);
    const uint32_t compression = core ? 0 : v.u32(30);
    const uint64_t declared = v.u32(2);
    if (dataOffset < 14 + uint64_t(infoSize) || width <= 0 || height == 0)
        return Check::brokenAt(10);
    if (!(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return Check::brokenAt(core ? 24 : 28);
    if (declared > v.size() || dataOffset > v.size())
        return Check::brokenAt(v.size());
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    uint64_t pixelBytes = 0;
    if (compression == 0 || compression == 3 || compression == 6)
        pixelBytes = (uint64_t(width) * bits + 31) / 32 * 4 * rows;
    else if (!core)
        pixelBytes = v.u32(34); // compressed: the image size field
    if (dataOffset + pixelBytes > v.size())
        return Check::brokenAt(v.size());
    return Check::sound();
}

} // namespace verify
