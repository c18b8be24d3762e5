#pragma once
// Big-endian values read through ByteView's bounds-checked bytes (0 outside the view).
#include "util/ByteView.h"

namespace verify {

inline uint32_t be16(const ByteView &v, size_t offset)
{
    return uint32_t(v.u8(offset)) << 8 | v.u8(offset + 1);
}

inline uint32_t be32(const ByteView &v, size_t offset)
{
    return be16(v, offset) << 16 | be16(v, offset + 2);
}

inline uint64_t be64(const ByteView &v, size_t offset)
{
    return uint64_t(be32(v, offset)) << 32 | be32(v, offset + 4);
}

// u16/u32 in the byte order a file chose (TIFF).
inline uint32_t order16(const ByteView &v, size_t offset, bool bigEndian)
{
    return bigEndian ? be16(v, offset) : v.u16(offset);
}

inline uint32_t order32(const ByteView &v, size_t offset, bool bigEndian)
{
    return bigEndian ? be32(v, offset) : v.u32(offset);
}

} // namespace verify
