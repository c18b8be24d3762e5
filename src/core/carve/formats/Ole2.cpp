// OLE2 compound files (DOC, XLS, PPT): the size is given by the last sector the FAT marks as used;
// the type by the names of the root storage's streams.
#include "carve/CarveFormat.h"

#include <cstring>
#include <vector>

namespace {

// The eight-byte compound-file signature, compared in full by matches.
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// kFree marks an unused FAT entry; any sector number above kMaxRegular is a special value rather
// than a real sector, so it ends the DIFAT chain and makes a FAT sector list invalid.
constexpr uint32_t kFree = 0xFFFFFFFF, kMaxRegular = 0xFFFFFFFA;
// Caps both the FAT sector count the header states and the number of DIFAT hops, so a corrupt
// header cannot make the walk unbounded.
constexpr uint32_t kMaxFatSectors = 1 << 20;

bool matches(const uint8_t *p, size_t n)
{
    const ByteView v(p, n);
    // Besides the signature, the header must hold 0xFFFE at 28 and pair the word at 26 with the
    // sector shift at 30: 3 with 9 (512-byte sectors) or 4 with 12 (4096-byte sectors).
    return std::memcmp(p, kSignature, 8) == 0 && v.u16(28) == 0xFFFE &&
           ((v.u16(26) == 3 && v.u16(30) == 9) || (v.u16(26) == 4 && v.u16(30) == 12));
}

// Maps sector numbers to input offsets. The header fills the first sector slot, so sector s begins
// at start + (s + 1) * size; with 512-byte sectors, sector 0 is at start + 512 and sector 3 at
// start + 2048.
class Compound {
public:
    Compound(CarveInput &in, uint64_t start, unsigned shift) : in_(in), start_(start), sector_(1u << shift) {}
    uint64_t sectorAt(uint32_t s) const { return start_ + uint64_t(s + 1) * sector_; }
    // The returned view reads from keep's bytes, so keep must outlive it.
    ByteView sector(uint32_t s, CarveInput::Bytes &keep) { keep = in_.bytes(sectorAt(s), sector_); return keep.view(); }
    uint32_t size() const { return sector_; }
private:
    CarveInput &in_;
    uint64_t start_;
    uint32_t sector_;
};

// The FAT's sectors: 109 in the header, the rest through the DIFAT chain.
bool fatSectors(CarveInput &in, uint64_t start, Compound &c, std::vector<uint32_t> &out)
{
    const CarveInput::Bytes head = in.bytes(start, 512);
    const ByteView h = head.view();
    // The header's count of FAT sectors; zero or anything over the cap rejects the file.
    const uint32_t count = h.u32(44);
    if (count == 0 || count > kMaxFatSectors)
        return false;
    // The header lists up to 109 FAT sector numbers from offset 76; the rest come from the DIFAT
    // chain.
    for (uint32_t i = 0; i < 109 && out.size() < count; ++i)
        out.push_back(h.u32(76 + 4 * i));
    uint32_t difat = h.u32(68);
    // Each DIFAT sector holds size / 4 - 1 entries, and its last word links to the next DIFAT
    // sector; with 512-byte sectors that is 127 entries and a link at 508.
    const uint32_t perSector = c.size() / 4 - 1;
    for (uint32_t hops = 0; out.size() < count && difat <= kMaxRegular && hops < kMaxFatSectors; ++hops) {
        CarveInput::Bytes keep;
        const ByteView d = c.sector(difat, keep);
        // A DIFAT sector cut off by the end of the input fails the whole walk.
        if (d.size() < c.size())
            return false;
        for (uint32_t i = 0; i < perSector && out.size() < count; ++i)
            out.push_back(d.u32(4 * i));
        difat = d.u32(4 * perSector);
    }
    // Succeeds only when exactly count sector numbers were gathered; a chain that ends early
    // fails.
    return out.size() == count;
}

// Only the first directory sector is read, as 128-byte entries. The first entry whose name is a
// known stream decides the type; otherwise the result is "ole".
std::string extension(Compound &c, uint32_t directory)
{
    CarveInput::Bytes keep;
    const ByteView d = c.sector(directory, keep);
    for (size_t e = 0; e + 128 <= d.size(); e += 128) {
        std::string name;
        // The word at 64 is the name's length in bytes, terminator included, and only each UTF-16
        // unit's low byte is kept. For "WordDocument" the length is 26, so i runs 0 to 24 and the
        // zero terminator at 24 is dropped.
        for (size_t i = 0; i + 1 < d.u16(e + 64) && i < 64; i += 2)
            if (d.u8(e + i))
                name += char(d.u8(e + i));
        if (name == "WordDocument")
            return "doc";
        if (name == "Workbook" || name == "Book")
            return "xls";
        if (name == "PowerPoint Document")
            return "ppt";
    }
    return "ole";
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes hBytes = in.bytes(start, 64);
    const ByteView h = hBytes.view();
    Compound c(in, start, h.u16(30));
    std::vector<uint32_t> fat;
    if (!fatSectors(in, start, c, fat))
        return Measured::none();
    uint64_t last = 0;
    bool any = false;
    // Entry i of FAT sector k describes sector k * (size / 4) + i, so last ends as the highest
    // sector index whose entry is not free.
    for (size_t k = 0; k < fat.size(); ++k) {
        const uint32_t f = fat[k];
        if (f > kMaxRegular)
            return Measured::none();
        CarveInput::Bytes keep;
        const ByteView s = c.sector(f, keep);
        // A FAT sector beyond the end of the input yields a partial file running to that end.
        if (s.size() < c.size())
            return Measured::partial(in.end() - start, "ole");
        for (uint32_t i = 0; i < c.size() / 4; ++i)
            if (s.u32(4 * i) != kFree) {
                last = std::max<uint64_t>(last, uint64_t(k) * (c.size() / 4) + i);
                any = true;
            }
    }
    if (!any)
        return Measured::none();
    // One slot for the header plus one because last is an index: with 512-byte sectors and last =
    // 9, (9 + 2) * 512 = 5632 bytes, which covers the header and sectors 0 to 9.
    const uint64_t size = (last + 2) * c.size();
    // The word at 48 is the first directory sector, which is used for the type.
    const std::string ext = extension(c, h.u32(48));
    if (start + size > in.end())
        return Measured::partial(in.end() - start, ext);
    return Measured::complete(size, ext);
}

} // namespace

extern const CarveFormat kOle2Format{"ole", {0xD0}, matches, measure};
