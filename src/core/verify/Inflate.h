#pragma once
// A deflate stream inflated by zlib through a fixed window (memory does not grow with its size).
#include "util/ByteView.h"

#include <cstdint>

namespace verify {

struct Inflated {
    bool complete = false;  // the stream ended properly (and, for zlib streams, its Adler-32 held)
    uint64_t consumed = 0;  // input bytes read when it ended or failed
    uint64_t produced = 0;
    uint32_t crc = 0;       // CRC-32 of the output
};

// windowBits as zlib takes them: -15 raw deflate (ZIP), 15 zlib (PDF).
Inflated inflateView(const ByteView &input, int windowBits);

} // namespace verify
