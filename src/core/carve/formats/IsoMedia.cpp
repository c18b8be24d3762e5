// ISO base media (MP4, MOV, 3GP, HEIC): top-level boxes from ftyp on, each by its own size; the file
// ends where the next bytes are not a top-level box. A file without its index box (moov or meta)
// or without its media data (mdat) is only partly there.
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

constexpr uint64_t kMaxBoxes = 1 << 16;

bool isTopLevelBox(const ByteView &v, size_t o)
{
    static const char *const kTypes[] = {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pdin", "moof",
                                         "mfra", "sidx", "ssix", "styp", "prft", "emsg", "pnot", "junk", "udta",
                                         "PICT", "beam", "mvhd"};
    for (const char *t : kTypes)
        if (v.equals(o, t, 4))
            return true;
    return false;
}

bool isFourCc(const ByteView &v, size_t o)
{
    for (size_t i = 0; i < 4; ++i)
        if (v.u8(o + i) < 0x20 || v.u8(o + i) > 0x7E)
            return false;
    return true;
}

// An index box (moov, or meta with its version and flags) whose first child is a sound box.
bool soundIndexBox(CarveInput &in, uint64_t at, uint64_t size, bool fullBox)
{
    const size_t child = fullBox ? 12 : 8;
    const CarveInput::Bytes vBytes = in.bytes(at, child + 8);
    const ByteView v = vBytes.view();
    const uint32_t childSize = be32(v, child);
    return v.size() == child + 8 && childSize >= 8 && childSize <= size - child && isFourCc(v, child + 4);
}

bool matches(const uint8_t *p, size_t n)
{
    const ByteView v(p, n);
    const uint32_t size = be32(v, 0);
    return std::memcmp(p + 4, "ftyp", 4) == 0 && size >= 16 && size <= 512 && size % 4 == 0;
}

std::string extension(const ByteView &ftyp)
{
    auto brand = [&](const char *b) { return ftyp.equals(8, b, 4); };
    if (brand("qt  "))
        return "mov";
    if (brand("heic") || brand("heix") || brand("heim") || brand("heis") || brand("hevc") || brand("hevx") ||
        brand("mif1") || brand("msf1"))
        return "heic";
    if (ftyp.equals(8, "3gp", 3) || ftyp.equals(8, "3g2", 3))
        return "3gp";
    if (brand("M4A "))
        return "m4a";
    return "mp4";
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes ftypBytes = in.bytes(start, 12);
    const ByteView ftyp = ftypBytes.view();
    const std::string ext = extension(ftyp);
    uint64_t pos = start + be32(ftyp, 0);
    bool index = false, data = false;
    for (uint64_t i = 0; i < kMaxBoxes; ++i) {
        const CarveInput::Bytes boxBytes = in.bytes(pos, 16);
        const ByteView box = boxBytes.view();
        if (box.size() < 8 || !isTopLevelBox(box, 4))
            break;
        uint64_t size = be32(box, 0);
        if (size == 1)
            size = box.size() == 16 ? be64(box, 8) : 0;
        if (size < 8)
            break; // 0 ("to the end") cannot be measured
        const bool moov = box.equals(4, "moov", 4), meta = box.equals(4, "meta", 4);
        if ((moov || meta) && size > 16 && soundIndexBox(in, pos, size, meta))
            index = true;
        data = data || box.equals(4, "mdat", 4);
        if (size > in.end() - pos) // cut by the end of the disk
            return Measured::partial(in.end() - start, ext);
        pos += size;
    }
    if (!index && !data)
        return Measured::none();
    if (!index || !data) // the media data or the index that points into it is missing
        return Measured::partial(pos - start, ext);
    return Measured::complete(pos - start, ext);
}

} // namespace

extern const CarveFormat kIsoMediaFormat{"mp4", {0x00}, matches, measure};
