// TIFF and camera raw on TIFF (CR2, NEF, ARW, DNG): the file ends at the furthest byte that an
// IFD, a value outside its entry, a strip, a tile or an embedded JPEG occupies.
#include "carve/CarveFormat.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr size_t kMaxIfds = 64;
// Pending offsets beyond this are dropped, not read.
constexpr size_t kMaxPending = 4096; // IFD offsets waiting to be read
constexpr uint16_t kMaxEntries = 1024;
constexpr uint32_t kMaxArray = 1 << 20;

enum Tag : uint16_t {
    tagMake = 271, tagStripOffsets = 273, tagStripByteCounts = 279, tagTileOffsets = 324, tagTileByteCounts = 325,
    tagSubIfds = 330, tagJpegOffset = 513, tagJpegLength = 514, tagExifIfd = 34665, tagGpsIfd = 34853,
    tagInteropIfd = 40965, tagDngVersion = 50706
};

// Reads values at offsets relative to start in the file's byte order. A short read clears ok_ for
// good, so callers can make several reads and check ok() once.
class Reader {
public:
    Reader(CarveInput &in, uint64_t start, bool big) : in_(in), start_(start), big_(big) {}

    uint32_t u16(uint64_t at)
    {
        const CarveInput::Bytes b = in_.bytes(start_ + at, 2);
        const ByteView v = b.view();
        ok_ &= v.size() == 2;
        return big_ ? be16(v, 0) : v.u16(0);
    }
    uint32_t u32(uint64_t at)
    {
        const CarveInput::Bytes b = in_.bytes(start_ + at, 4);
        const ByteView v = b.view();
        ok_ &= v.size() == 4;
        return big_ ? be32(v, 0) : v.u32(0);
    }
    bool ok() const { return ok_; }
    CarveInput &in() { return in_; }
    uint64_t start() const { return start_; }

private:
    CarveInput &in_;
    uint64_t start_;
    bool big_;
    bool ok_ = true;
};

size_t typeSize(uint16_t type)
{
    // Byte size per TIFF type code, indexed by the code: 3 (SHORT) is 2, 4 (LONG) is 4, 5
    // (RATIONAL) is 8, and 13 is 4. Code 0 or an unknown code gives 0, which makes the IFD fail.
    static const size_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof(sizes) / sizeof(sizes[0]) ? sizes[type] : 0;
}

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint64_t at; // file offset of the value: inside the entry or out of line
};

// end is the furthest byte so far relative to start, beginning after the 8-byte header; ifds holds
// pending IFD offsets, and seen keeps a loop of IFD links from being walked twice.
struct Walk {
    uint64_t end = 8;
    std::vector<uint32_t> ifds;
    std::set<uint32_t> seen;
    std::string make;
    bool dng = false;
};

// The values of an array entry (SHORT or LONG), at most kMaxArray.
std::vector<uint32_t> values(Reader &r, const Entry &e)
{
    std::vector<uint32_t> out;
    // Only SHORT, LONG and type-13 entries yield values; the loop stops at the first short read.
    if (e.type != 3 && e.type != 4 && e.type != 13)
        return out;
    const uint32_t n = std::min(e.count, kMaxArray);
    out.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); ++i)
        out.push_back(e.type == 3 ? r.u16(e.at + 2 * i) : r.u32(e.at + 4 * i));
    return out;
}

void extendBy(Walk &w, const std::vector<uint32_t> &offsets, const std::vector<uint32_t> &lengths)
{
    // Offsets and lengths are paired by index, and any surplus on either side is ignored; a strip
    // at 1000 of 500 bytes makes end at least 1500.
    for (size_t i = 0; i < std::min(offsets.size(), lengths.size()); ++i)
        w.end = std::max<uint64_t>(w.end, uint64_t(offsets[i]) + lengths[i]);
}

// Reads one IFD; false when it is not a sound IFD.
bool readIfd(Reader &r, uint32_t at, Walk &w)
{
    // An IFD is a 2-byte entry count, 12 bytes per entry, then a 4-byte offset of the next IFD.
    const uint32_t count = r.u16(at);
    if (!r.ok() || count == 0 || count > kMaxEntries)
        return false;
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = at + 2 + 12 * uint64_t(i);
        Entry en{uint16_t(r.u16(e)), uint16_t(r.u16(e + 2)), r.u32(e + 4), e + 8};
        const size_t ts = typeSize(en.type);
        if (ts == 0)
            return false;
        const uint64_t bytes = uint64_t(en.count) * ts;
        // Values over 4 bytes lie out of line at the offset held in the entry; 10 SHORTs (20
        // bytes) at 300 make end at least 320.
        if (bytes > 4) {
            en.at = r.u32(e + 8);
            w.end = std::max(w.end, en.at + bytes);
        }
        entries.push_back(en);
    }
    // The IFD itself counts too: one at 100 with 5 entries reaches 100 + 2 + 60 + 4 = 166.
    w.end = std::max<uint64_t>(w.end, at + 2 + 12 * uint64_t(count) + 4);
    std::vector<uint32_t> strips, stripBytes, tiles, tileBytes, jpeg, jpegBytes;
    for (const Entry &e : entries) {
        switch (e.tag) {
        case tagStripOffsets: strips = values(r, e); break;
        case tagStripByteCounts: stripBytes = values(r, e); break;
        case tagTileOffsets: tiles = values(r, e); break;
        case tagTileByteCounts: tileBytes = values(r, e); break;
        case tagJpegOffset: jpeg = values(r, e); break;
        case tagJpegLength: jpegBytes = values(r, e); break;
        case tagSubIfds: case tagExifIfd: case tagGpsIfd: case tagInteropIfd:
            // Offsets from pointer tags join the pending list, which is capped at kMaxPending.
            for (uint32_t sub : values(r, e))
                if (w.ifds.size() < kMaxPending)
                    w.ifds.push_back(sub);
            break;
        case tagDngVersion: w.dng = true; break;
        case tagMake:
            // Make is read only when its type is 2, and only its first 32 bytes.
            if (e.type == 2) {
                const CarveInput::Bytes b = r.in().bytes(r.start() + e.at, std::min<uint32_t>(e.count, 32));
                w.make.assign(reinterpret_cast<const char *>(b.data()), b.size());
            }
            break;
        default: break;
        }
    }
    extendBy(w, strips, stripBytes);
    extendBy(w, tiles, tileBytes);
    extendBy(w, jpeg, jpegBytes);
    const uint32_t next = r.u32(at + 2 + 12 * uint64_t(count));
    // A next-IFD offset of 0 ends the chain.
    if (next && w.ifds.size() < kMaxPending)
        w.ifds.push_back(next);
    // An IFD that fails may already have raised w.end and queued offsets before failing.
    return r.ok();
}

bool matches(const uint8_t *p, size_t n)
{
    const ByteView v(p, n);
    // "II*\0" is little-endian and "MM\0*" big-endian, and the first IFD offset at 4 must be at
    // least 8 in either case.
    if (std::memcmp(p, "II*\0", 4) == 0)
        return v.u32(4) >= 8;
    if (std::memcmp(p, "MM\0*", 4) == 0)
        return be32(v, 4) >= 8;
    return false;
}

std::string extension(CarveInput &in, uint64_t start, const Walk &w)
{
    const CarveInput::Bytes head = in.bytes(start, 12);
    // The CR2 mark at 8 is checked first, ahead of DNG and the Make prefixes.
    if (head.view().equals(8, "CR\x02", 3))
        return "cr2";
    if (w.dng)
        return "dng";
    if (w.make.rfind("NIKON", 0) == 0)
        return "nef";
    if (w.make.rfind("SONY", 0) == 0)
        return "arw";
    return "tif";
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes first = in.bytes(start, 1);
    // A leading 'M' selects big-endian reads; anything else is read as little-endian.
    const bool big = first.size() == 1 && first.data()[0] == 'M';
    Reader r(in, start, big);
    Walk w;
    w.ifds.push_back(r.u32(4));
    size_t read = 0;
    // The pending list is used as a stack, so the walk is depth-first; at most kMaxIfds sound IFDs
    // are read.
    while (!w.ifds.empty() && read < kMaxIfds) {
        const uint32_t at = w.ifds.back();
        w.ifds.pop_back();
        // Offsets below 8 and repeats are skipped without counting toward the limit.
        if (at < 8 || !w.seen.insert(at).second)
            continue;
        if (!readIfd(r, at, w)) {
            // Only a failing first IFD rejects the file; later failures are skipped.
            if (read == 0)
                return Measured::none();
            continue;
        }
        ++read;
    }
    if (read == 0)
        return Measured::none();
    const std::string ext = extension(in, start, w);
    // A file reaching past the input is partial, though its type is still set.
    if (start + w.end > in.end())
        return Measured::partial(in.end() - start, ext);
    return Measured::complete(w.end, ext);
}

} // namespace

extern const CarveFormat kTiffFormat{"tif", {'I', 'M'}, matches, measure};
