// PNG: the signature, then chunks (length, type, data, CRC) up to IEND; every CRC is checked.
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

// Bounds the chunk walk; reaching it yields a partial file ending after the last chunk read.
constexpr uint64_t kMaxChunks = 1 << 20;
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool matches(const uint8_t *p, size_t)
{
    // Besides the signature, "IHDR" must sit at 12, the first chunk's type after its 4-byte
    // length.
    return std::memcmp(p, kSignature, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0;
}

bool isChunkType(const ByteView &v, size_t o)
{
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t c = v.u8(o + i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// CRC of the chunk's type and data, read a block at a time.
bool chunkCrcMatches(CarveInput &in, uint64_t typeAt, uint64_t length, uint32_t expected)
{
    // The CRC is seeded with 0 and chained over blocks of at most blockSize bytes, covering the
    // type and data (length + 4 bytes); if the input ends first, the chunk fails.
    uint32_t crc = 0;
    uint64_t at = typeAt;
    uint64_t left = length + 4;
    while (left > 0) {
        const CarveInput::Bytes b = in.blockBytes(at, size_t(std::min<uint64_t>(left, in.blockSize())));
        if (b.size() == 0)
            return false;
        crc = carveCrc32(crc, b.data(), b.size());
        at += b.size();
        left -= b.size();
    }
    return crc == expected;
}

Measured measure(CarveInput &in, uint64_t start)
{
    uint64_t pos = start + 8;
    for (uint64_t i = 0; i < kMaxChunks; ++i) {
        const CarveInput::Bytes headBytes = in.bytes(pos, 8);
        const ByteView head = headBytes.view();
        const uint32_t length = be32(head, 0);
        // The first chunk must have length 13. Any failure on the first chunk rejects the file,
        // while a later failure gives a partial file that ends before the bad chunk.
        if (head.size() < 8 || length > 0x7FFFFFFFu || !isChunkType(head, 4) || (i == 0 && length != 13))
            return i == 0 ? Measured::none() : Measured::partial(pos - start, "png");
        // A chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC; the first chunk at
        // start + 8 with length 13 has its CRC at start + 29, and the next chunk begins at start +
        // 33.
        const uint64_t crcAt = pos + 8 + length;
        const CarveInput::Bytes crcBytes = in.bytes(crcAt, 4);
        const ByteView crc = crcBytes.view();
        if (crc.size() < 4 || !chunkCrcMatches(in, pos + 4, length, be32(crc, 0)))
            return i == 0 ? Measured::none() : Measured::partial(pos - start, "png");
        pos = crcAt + 4;
        // The IEND chunk, CRC included, is counted in the complete size.
        if (head.equals(4, "IEND", 4))
            return Measured::complete(pos - start, "png");
    }
    return Measured::partial(pos - start, "png");
}

} // namespace

extern const CarveFormat kPngFormat{"png", {0x89}, matches, measure};
