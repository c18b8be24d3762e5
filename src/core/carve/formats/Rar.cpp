// RAR 4 and RAR 5: header blocks chained by their sizes, each header's CRC checked, up to the
// end-of-archive block.
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

constexpr uint64_t kMaxBlocks = 1 << 22;

bool matches(const uint8_t *p, size_t)
{
    // Byte 6 is 0 for the 7-byte RAR 4 marker, or 1 followed by 0 for the 8-byte RAR 5 marker.
    return std::memcmp(p, "Rar!\x1A\x07", 6) == 0 && (p[6] == 0 || (p[6] == 1 && p[7] == 0));
}

// CRC-32 seeded with 0 over n bytes from at, read in one piece.
uint32_t crcOf(CarveInput &in, uint64_t at, size_t n)
{
    const CarveInput::Bytes b = in.bytes(at, n);
    return b.size() == n ? carveCrc32(0, b.data(), n) : ~carveCrc32(0, b.data(), b.size());
}

// RAR 4: CRC16 (low half of the CRC-32) over the header from its type byte.
Measured measureRar4(CarveInput &in, uint64_t start)
{
    uint64_t pos = start + 7;
    for (uint64_t i = 0; i < kMaxBlocks; ++i) {
        const CarveInput::Bytes hBytes = in.bytes(pos, 11);
        const ByteView h = hBytes.view();
        // RAR 4 header layout: CRC at 0 to 1, type at 2, flags at 3 to 4, header size at 5 to 6,
        // and a 4-byte added size at 7 when present.
        const uint16_t size = h.u16(5), flags = h.u16(3);
        const uint8_t type = h.u8(2);
        // A bad first header rejects the file, while a later one gives a partial file up to it;
        // the CRC covers size - 2 bytes from the type byte.
        if (h.size() < 7 || size < 7 || (crcOf(in, pos + 2, size - 2) & 0xFFFF) != h.u16(0))
            return i == 0 ? Measured::none() : Measured::partial(pos - start, "rar");
        uint64_t add = 0;
        // With flag 0x8000, or for types 0x74 and 0x7A, the header is followed by the number of
        // data bytes it states at 7.
        if ((flags & 0x8000) || type == 0x74 || type == 0x7A)
            add = h.u32(7);
        // Compared against the bytes left, not as pos + size + add, so a huge stated size cannot
        // overflow; a block past the end gives a partial file to the input's end.
        if (size + add > in.end() - pos)
            return Measured::partial(in.end() - start, "rar");
        pos += size + add;
        if (type == 0x7B)
            return Measured::complete(pos - start, "rar");
    }
    return Measured::partial(pos - start, "rar");
}

// A RAR 5 variable-length integer; false when it runs past `v` or 10 bytes.
bool vint(const ByteView &v, size_t &o, uint64_t &value)
{
    value = 0;
    // Seven bits per byte, lowest first, with the high bit meaning another byte follows; a shift
    // under 70 allows at most 10 bytes. The bytes 0x85 0x01 give 5 | 1 << 7 = 133.
    for (int shift = 0; shift < 70 && v.has(o, 1); shift += 7) {
        const uint8_t b = v.u8(o++);
        value |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

Measured measureRar5(CarveInput &in, uint64_t start)
{
    uint64_t pos = start + 8;
    for (uint64_t i = 0; i < kMaxBlocks; ++i) {
        // All fields of a RAR 5 header must fit in these 32 bytes, or the vint reads fail.
        const CarveInput::Bytes hBytes = in.bytes(pos, 32);
        const ByteView h = hBytes.view();
        size_t o = 4;
        uint64_t headerSize = 0, type = 0, flags = 0, extra = 0, dataSize = 0;
        // The CRC at 0 covers the header-size vint plus headerSize bytes after it: o - 4 +
        // headerSize bytes from pos + 4. Sizes of 2 MiB or more are rejected.
        const bool ok = vint(h, o, headerSize) && headerSize > 0 && headerSize < (1 << 21) &&
                        crcOf(in, pos + 4, size_t(o - 4 + headerSize)) == h.u32(0);
        // The header's fields (type, flags, then the optional extra and data sizes) follow the
        // size vint, so the block's header spans body + headerSize bytes from pos.
        const size_t body = o;
        // Flag 1 adds an extra-area size and flag 2 a data size, and only the data size moves pos
        // past the header.
        if (!ok || !vint(h, o, type) || !vint(h, o, flags) || ((flags & 1) && !vint(h, o, extra)) ||
            ((flags & 2) && !vint(h, o, dataSize)))
            return i == 0 ? Measured::none() : Measured::partial(pos - start, "rar");
        const uint64_t header = body + headerSize;
        // Both checks subtract from the bytes left, so neither can overflow.
        if (header > in.end() - pos || dataSize > in.end() - pos - header)
            return Measured::partial(in.end() - start, "rar");
        pos += header + dataSize;
        if (type == 5)
            return Measured::complete(pos - start, "rar");
    }
    return Measured::partial(pos - start, "rar");
}

Measured measure(CarveInput &in, uint64_t start)
{
    // Byte 6 of the marker picks the RAR 5 walk when it is 1, else the RAR 4 walk.
    const CarveInput::Bytes version = in.bytes(start + 6, 1);
    return version.size() == 1 && version.data()[0] == 1 ? measureRar5(in, start) : measureRar4(in, start);
}

} // namespace

extern const CarveFormat kRarFormat{"rar", {'R'}, matches, measure};
