/*
 * Inflates a byte view with zlib through one 64 KiB output window that is reused every round, so
 * memory stays fixed. Meanwhile it keeps a CRC-32 and a count of the output, then reports whether
 * the stream ended and how much input was read.
 */
#include "verify/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace verify {

Inflated inflateView(const ByteView &input, int windowBits)
{
    Inflated result;
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK)
        return result;
    std::vector<Bytef> window(64 * 1024);
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t fed = 0;
    int status = Z_OK;
    // Stops on Z_STREAM_END or on any error, including Z_BUF_ERROR once the input runs out.
    while (status == Z_OK) {
        if (z.avail_in == 0 && fed < input.size()) {
            // avail_in is a uInt, so input goes in at most 1 GiB at a time; a 3 GiB view takes
            // three steps.
            const size_t step = std::min<size_t>(input.size() - fed, 1u << 30);
            z.next_in = const_cast<Bytef *>(input.data() + fed);
            z.avail_in = uInt(step);
            fed += step;
        }
        z.next_out = window.data();
        z.avail_out = uInt(window.size());
        status = inflate(&z, Z_NO_FLUSH);
        const size_t produced = window.size() - z.avail_out;
        crc = crc32_z(crc, window.data(), produced);
        result.produced += produced;
        if (status == Z_BUF_ERROR && z.avail_in == 0 && fed >= input.size())
            break; // the input ended before the stream did
    }
    // Only Z_STREAM_END counts as complete; truncated or corrupt data leaves it false.
    result.complete = status == Z_STREAM_END;
    result.consumed = z.total_in;
    result.crc = uint32_t(crc);
    inflateEnd(&z);
    return result;
}

} // namespace verify
