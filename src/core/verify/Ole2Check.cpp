// OLE2 compound files (.doc, .xls, .ppt, .msi): the header, every FAT sector (from the header's
// list and the DIFAT chain) inside the file, and the directory chain readable through the FAT
// to its end, its first entry the root storage.
#include "verify/FormatChecks.h"

#include <vector>

namespace verify {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kLastRegular = 0xFFFFFFFA;

struct Compound {
    const ByteView &v;
    uint64_t sectorSize;
    uint64_t sectorOffset(uint64_t id) const { return (id + 1) * sectorSize; }
    // A sector lies in the file; the last may be short (some writers do not pad it).
    bool inside(uint64_t id) const { return sectorOffset(id) < v.size(); }
};

// The FAT sector ids: the header's 109, then the DIFAT chain. Returns the offset of a bad one
// (the file's length when it lies past the end), else 0.
uint64_t collectFatSectors(const Compound &c, std::vector<uint32_t> *fat)
{
    const ByteView &v = c.v;
    const uint64_t count = v.u32(44);
    if (count > v.size() / c.sectorSize + 1)
        return 44;
    for (uint64_t i = 0; i < 109 && fat->size() < count; ++i)
        fat->push_back(v.u32(76 + 4 * i));
    uint64_t difat = v.u32(68);
    const uint64_t perSector = c.sectorSize / 4 - 1;
    for (uint64_t n = 0; fat->size() < count && difat <= kLastRegular; ++n) {
        if (n > count || !c.inside(difat))
            return n > count ? 68 : v.size();
        const uint64_t at = c.sectorOffset(difat);
        for (uint64_t i = 0; i < perSector && fat->size() < count; ++i)
            fat->push_back(v.u32(at + 4 * i));
        difat = v.u32(at + 4 * perSector);
    }
    if (fat->size() < count)
        return 68;
    for (uint32_t id : *fat)
        if (id > kLastRegular || !c.inside(id))
            return id > kLastRegular ? 76 : v.size();
    return 0;
}

// The FAT: sector chains, whose steps together stay within the file's sectors (chains do not
// share sectors, so a sound file never needs more).
struct Fat {
    const Compound &c;
    const std::vector<uint32_t> &sectors;
    uint64_t fileSectors;

    // The chain from `id` to its end, the offsets of its sectors appended to `offsets`. Returns
    // where it fails (the FAT entry, or the file's length for a sector past the end), else 0.
    uint64_t walk(uint64_t id, uint64_t *steps, std::vector<uint64_t> *offsets) const
    {
        const uint64_t perSector = c.sectorSize / 4;
        uint64_t where = 48;
        while (id != kEndOfChain) {
            if (++*steps > fileSectors || id > kLastRegular)
                return where;
            if (!c.inside(id))
                return c.v.size();
            offsets->push_back(c.sectorOffset(id));
            const uint64_t index = id / perSector;
            if (index >= sectors.size())
                return where;
            where = c.sectorOffset(sectors[index]) + 4 * (id % perSector);
            id = c.v.u32(where);
            if (id == kFree)
                return where;
        }
        return 0;
    }
};

} // namespace

Check checkOle2(const ByteView &v)
{
    if (v.size() < 512)
        return Check::brokenAt(v.size());
    const uint32_t shift = v.u16(30);
    if (v.u16(28) != 0xFFFE || (shift != 9 && shift != 12))
        return Check::brokenAt(28);
    const Compound c{v, uint64_t(1) << shift};
    std::vector<uint32_t> fat;
    if (const uint64_t bad = collectFatSectors(c, &fat))
        return Check::brokenAt(bad);
    const Fat table{c, fat, (v.size() + c.sectorSize - 1) / c.sectorSize};
    uint64_t steps = 0;
    std::vector<uint64_t> directory;
    const uint64_t first = v.u32(48);
    if (!c.inside(first) || v.u8(c.sectorOffset(first) + 66) != 5)
        return Check::brokenAt(c.inside(first) ? c.sectorOffset(first) : 48);
    if (const uint64_t bad = table.walk(first, &steps, &directory))
        return Check::brokenAt(bad);
    // Each stream held in regular sectors (the root's is the mini stream) has all its sectors.
    const uint64_t cutoff = v.u32(56);
    for (uint64_t sector : directory) {
        for (uint64_t at = sector; at + 128 <= sector + c.sectorSize && at + 128 <= v.size(); at += 128) {
            const uint8_t type = v.u8(at + 66);
            const uint64_t size = c.sectorSize == 512 ? v.u32(at + 120) : v.u64(at + 120);
            if (!((type == 2 && size >= cutoff) || type == 5) || size == 0)
                continue;
            std::vector<uint64_t> chain;
            if (const uint64_t bad = table.walk(v.u32(at + 116), &steps, &chain))
                return Check::brokenAt(bad);
            if (uint64_t(chain.size()) * c.sectorSize < size)
                return Check::brokenAt(chain.empty() ? at : chain.back());
        }
    }
    return Check::sound();
}

} // namespace verify
