// TIFF: the chain of IFDs (each inside the file, no loop), their out-of-line values, and the
// strips or tiles each IFD names lying inside the file.
#include "verify/BigEndian.h"
#include "verify/FormatChecks.h"

#include <set>

namespace verify {
namespace {

constexpr int kMaxIfds = 4096;

uint64_t typeSize(uint32_t type)
{
    static const uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < sizeof(sizes) ? sizes[type] : 0;
}

struct Tiff {
    const ByteView &v;
    bool big;
    uint32_t u16(uint64_t at) const { return order16(v, at, big); }
    uint32_t u32(uint64_t at) const { return order32(v, at, big); }
};

struct Entry {
    uint32_t tag, type;
    uint64_t count, valueAt;  // valueAt: where the values lie (in the entry or out of line)
};

Entry readEntry(const Tiff &t, uint64_t at)
{
    Entry e{t.u16(at), t.u16(at + 2), t.u32(at + 4), at + 8};
    if (typeSize(e.type) * e.count > 4)
        e.valueAt = t.u32(at + 8);
    return e;
}

uint64_t valueOf(const Tiff &t, const Entry &e, uint64_t i)
{
    return e.type == 3 ? t.u16(e.valueAt + 2 * i) : t.u32(e.valueAt + 4 * i);
}

// The strips or tiles of one IFD: offset + byte count inside the file. Returns the offset of
// the first one that is not (the file's length when its data lies beyond the end), else 0.
uint64_t checkPieces(const Tiff &t, const Entry &offsets, const Entry &counts)
{
    const uint64_t n = std::min(offsets.count, counts.count);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t start = valueOf(t, offsets, i), length = valueOf(t, counts, i);
        if (start + length > t.v.size())
            return t.v.size();
    }
    return 0;
}

} // namespace

Check checkTiff(const ByteView &v)
{
    const Tiff t{v, v.u8(0) == 'M'};
    std::set<uint64_t> seen;
    uint64_t ifd = t.u32(4);
    for (int n = 0; ifd != 0 && n < kMaxIfds; ++n) {
        if (ifd + 2 > v.size())
            return Check::brokenAt(v.size());
        if (!seen.insert(ifd).second || (ifd & 1))
            return Check::brokenAt(ifd);
        const uint64_t entries = t.u16(ifd);
        if (entries == 0)
            return Check::brokenAt(ifd);
        if (ifd + 2 + 12 * entries + 4 > v.size())
            return Check::brokenAt(v.size());
        Entry strips{}, stripCounts{}, tiles{}, tileCounts{};
        for (uint64_t i = 0; i < entries; ++i) {
            const uint64_t at = ifd + 2 + 12 * i;
            const Entry e = readEntry(t, at);
            const uint64_t bytes = typeSize(e.type) * e.count;
            if (bytes > 4 && e.valueAt + bytes > v.size())
                return Check::brokenAt(e.valueAt >= v.size() ? v.size() : at);
            if (e.tag == 273) strips = e;
            if (e.tag == 279) stripCounts = e;
            if (e.tag == 324) tiles = e;
            if (e.tag == 325) tileCounts = e;
        }
        for (const auto &[offsets, counts] : {std::pair(strips, stripCounts), std::pair(tiles, tileCounts)}) {
            if (offsets.count && (offsets.type == 3 || offsets.type == 4) && (counts.type == 3 || counts.type == 4))
                if (const uint64_t bad = checkPieces(t, offsets, counts))
                    return Check::brokenAt(bad);
        }
        ifd = t.u32(ifd + 2 + 12 * entries);
    }
    return Check::sound();
}

} // namespace verify
