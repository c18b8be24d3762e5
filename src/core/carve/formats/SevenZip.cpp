// 7z: the start header (its CRC checked) gives where the end header lies and how long it is;
// the end header's CRC is checked too.
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

bool matches(const uint8_t *p, size_t)
{
    // Byte 6, the first byte after the signature, must be 0.
    return std::memcmp(p, kSignature, 6) == 0 && p[6] == 0;
}

// CRC-32 seeded with 0 and chained over blocks of at most blockSize bytes.
uint32_t crcOver(CarveInput &in, uint64_t at, uint64_t n)
{
    uint32_t crc = 0;
    while (n > 0) {
        const CarveInput::Bytes b = in.blockBytes(at, size_t(std::min<uint64_t>(n, in.blockSize())));
        if (b.size() == 0)
            return ~crc;
        crc = carveCrc32(crc, b.data(), b.size());
        at += b.size();
        n -= b.size();
    }
    return crc;
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes head = in.bytes(start, 32);
    const ByteView v = head.view();
    // The start header's CRC at 8 covers its last 20 bytes, 12 to 31.
    if (v.size() < 32 || carveCrc32(0, head.data() + 12, 20) != v.u32(8))
        return Measured::none();
    // The end header's offset counts from the end of the 32-byte start header.
    const uint64_t nextOffset = v.u64(12), nextSize = v.u64(20);
    if (nextOffset > (uint64_t(1) << 40) || nextSize == 0 || nextSize > (uint64_t(1) << 32))
        return Measured::none();
    // With offset 1000 and size 50, the archive is 32 + 1000 + 50 = 1082 bytes.
    const uint64_t size = 32 + nextOffset + nextSize;
    if (start + size > in.end())
        return Measured::partial(in.end() - start, "7z");
    if (crcOver(in, start + 32 + nextOffset, nextSize) != v.u32(28))
        return Measured::partial(32 + nextOffset, "7z");
    return Measured::complete(size, "7z");
}

} // namespace

extern const CarveFormat kSevenZipFormat{"7z", {'7'}, matches, measure};
