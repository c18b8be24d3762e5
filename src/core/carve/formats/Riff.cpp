// RIFF (AVI, WAV): the size in the RIFF header, with the chunks inside walked to the end; an AVI
// goes on through the AVIX parts that follow it (files over 1 GiB).
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

constexpr uint64_t kMaxChunks = 1 << 20;
constexpr int kMaxParts = 1024;

bool isFourCc(const ByteView &v, size_t o)
{
    for (size_t i = 0; i < 4; ++i)
        if (v.u8(o + i) < 0x20 || v.u8(o + i) > 0x7E)
            return false;
    return true;
}

bool matches(const uint8_t *p, size_t)
{
    return std::memcmp(p, "RIFF", 4) == 0 && (std::memcmp(p + 8, "AVI ", 4) == 0 || std::memcmp(p + 8, "WAVE", 4) == 0);
}

// The chunks of one RIFF list [from, end): where the walk stops (== end when every chunk fits).
uint64_t walkChunks(CarveInput &in, uint64_t from, uint64_t end)
{
    uint64_t pos = from;
    for (uint64_t i = 0; i < kMaxChunks && pos + 8 <= end; ++i) {
        const CarveInput::Bytes cBytes = in.bytes(pos, 8);
        const ByteView c = cBytes.view();
        if (c.size() < 8 || !isFourCc(c, 0))
            return pos;
        const uint64_t next = pos + 8 + c.u32(4) + (c.u32(4) & 1);
        if (next > end + 1) // the last chunk's pad byte may be missing
            return pos;
        pos = std::min(next, end);
    }
    return pos;
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes headBytes = in.bytes(start, 20);
    const ByteView head = headBytes.view();
    const bool avi = head.equals(8, "AVI ", 4);
    const std::string ext = avi ? "avi" : "wav";
    const ByteView first = head.sub(12, 8);
    if (!isFourCc(first, 0) || head.u32(4) < 12 || (avi && !first.equals(0, "LIST", 4)))
        return Measured::none();
    uint64_t pos = start;
    for (int part = 0; part < kMaxParts; ++part) {
        const CarveInput::Bytes riffBytes = in.bytes(pos, 12);
        const ByteView riff = riffBytes.view();
        const uint64_t end = pos + 8 + riff.u32(4);
        if (end > in.end())
            return Measured::partial(in.end() - start, ext);
        const uint64_t stop = walkChunks(in, pos + 12, end);
        if (stop != end)
            return part == 0 && stop == pos + 12 ? Measured::none() : Measured::partial(stop - start, ext);
        pos = end + (end & 1 && end < in.end() ? 1 : 0);
        const CarveInput::Bytes nextBytes = in.bytes(pos, 12);
        const ByteView next = nextBytes.view();
        if (!avi || !next.equals(0, "RIFF", 4) || !next.equals(8, "AVIX", 4))
            break;
    }
    return Measured::complete(pos - start, ext);
}

} // namespace

extern const CarveFormat kRiffFormat{"riff", {'R'}, matches, measure};
