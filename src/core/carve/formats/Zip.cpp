// ZIP and the formats built on it (DOCX, XLSX, PPTX, ODT/ODS/ODP, APK, JAR): local entries by their
// sizes (or their data descriptors), then the central directory, ending with the end record that
// points back at that directory. The type comes from [Content_Types].xml (OOXML), the mimetype
// entry (ODF) or the entry names.
#include "carve/CarveFormat.h"

#include <string>
#include <zlib.h>

namespace {

constexpr uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd = 0x06054b50, kDescriptor = 0x08074b50,
                   kZip64End = 0x06064b50, kZip64Locator = 0x07064b50;
constexpr uint64_t kMaxRecords = 1 << 22;
constexpr uint64_t kMaxZip = uint64_t(1) << 34;

bool matches(const uint8_t *p, size_t n)
{
    const ByteView v(p, n);
    // Accepts a local header whose version needed is at most 63, whose method is at most 99 and
    // whose name is non-empty, so a bare signature followed by junk does not start a carve.
    return v.u32(0) == kLocal && v.u16(4) <= 63 && v.u16(8) <= 99 && v.u16(26) > 0;
}

// What the entry names tell of the type; a few flags, however many entries there are.
struct Entries {
    enum Name { ContentTypes, WordPart, SheetPart, SlidePart, AndroidManifest, Dex, JarManifest, NameCount };
    // Flags are only ever ORed in, so the same name seen in both a local header and the central
    // directory leaves the result unchanged.
    bool seen[NameCount] = {};
    std::string mimetype; // content of a leading stored "mimetype" entry (ODF)
    std::string officeKind; // from the main part's type in [Content_Types].xml (OOXML)

    void note(const std::string &name)
    {
        seen[ContentTypes] |= name == "[Content_Types].xml";
        seen[WordPart] |= name.rfind("word/", 0) == 0;
        seen[SheetPart] |= name.rfind("xl/", 0) == 0;
        seen[SlidePart] |= name.rfind("ppt/", 0) == 0;
        seen[AndroidManifest] |= name == "AndroidManifest.xml";
        seen[Dex] |= name == "classes.dex";
        seen[JarManifest] |= name == "META-INF/MANIFEST.MF";
    }
};

constexpr uint64_t kMaxContentTypes = 256 * 1024;

// An entry's data, stored or deflated, up to kMaxContentTypes bytes.
std::string entryText(CarveInput &in, uint64_t data, uint64_t compressed, uint16_t method)
{
    // Only stored (0) and deflated (8) data within 256 KiB is read; any other method or size
    // yields an empty text, which officeKindOf maps to no kind.
    if (compressed > kMaxContentTypes || (method != 0 && method != 8))
        return {};
    const CarveInput::Bytes b = in.bytes(data, size_t(compressed));
    if (method == 0)
        return std::string(reinterpret_cast<const char *>(b.data()), b.size());
    // The output is capped at kMaxContentTypes. If inflate fills it before the stream ends, the
    // text keeps only what fit, and the resize below trims the unused tail.
    std::string out(kMaxContentTypes, '\0');
    z_stream z{};
    // Window bits of -15 select raw deflate, the form ZIP entries hold, with no zlib header or
    // checksum.
    if (inflateInit2(&z, -15) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef *>(b.data());
    z.avail_in = uInt(b.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

// The document kind the content types name for the main part.
std::string officeKindOf(const std::string &types)
{
    if (types.find("wordprocessingml.document.main") != std::string::npos ||
        types.find("ms-word.document.macroEnabled.main") != std::string::npos)
        return "docx";
    if (types.find("spreadsheetml.sheet.main") != std::string::npos ||
        types.find("ms-excel.sheet.macroEnabled.main") != std::string::npos)
        return "xlsx";
    if (types.find("presentationml.presentation.main") != std::string::npos ||
        types.find("ms-powerpoint.presentation.macroEnabled.main") != std::string::npos)
        return "pptx";
    return {};
}

std::string extension(const Entries &e)
{
    // ODF's mimetype wins over everything else. Then the kind read from [Content_Types].xml, then
    // the part folders. APK needs both AndroidManifest.xml and classes.dex; the JAR manifest alone
    // gives jar.
    if (e.mimetype == "application/vnd.oasis.opendocument.text")
        return "odt";
    if (e.mimetype == "application/vnd.oasis.opendocument.spreadsheet")
        return "ods";
    if (e.mimetype == "application/vnd.oasis.opendocument.presentation")
        return "odp";
    if (!e.officeKind.empty())
        return e.officeKind;
    if (e.seen[Entries::ContentTypes]) { // its text could not be read: the main part's folder
        if (e.seen[Entries::WordPart])
            return "docx";
        if (e.seen[Entries::SheetPart])
            return "xlsx";
        if (e.seen[Entries::SlidePart])
            return "pptx";
    }
    if (e.seen[Entries::AndroidManifest] && e.seen[Entries::Dex])
        return "apk";
    if (e.seen[Entries::JarManifest])
        return "jar";
    return "zip";
}

std::string nameAt(CarveInput &in, uint64_t at, size_t n)
{
    const CarveInput::Bytes b = in.bytes(at, n);
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

// Sizes from a ZIP64 extra field (id 1) when the header holds 0xFFFFFFFF.
uint64_t zip64Compressed(CarveInput &in, uint64_t extraAt, size_t extraLen, bool sizeIsMax)
{
    const CarveInput::Bytes b = in.bytes(extraAt, extraLen);
    const ByteView x = b.view();
    // Walks the extra field as id/length records. In the ZIP64 record the uncompressed size comes
    // first only when the header's own uncompressed size is 0xFFFFFFFF, hence the extra 8 bytes.
    for (size_t o = 0; o + 4 <= x.size();) {
        const uint16_t id = x.u16(o), len = x.u16(o + 2);
        if (id == 1)
            return x.u64(o + 4 + (sizeIsMax ? 8 : 0));
        o += 4 + len;
    }
    // No ZIP64 record: UINT64_MAX fails the size check in measure, which ends the walk at this
    // entry.
    return UINT64_MAX;
}

// The data of an entry whose sizes follow it: the descriptor whose size matches the distance.
uint64_t afterDescriptor(CarveInput &in, uint64_t data, uint64_t limit)
{
    uint64_t from = data;
    for (uint64_t i = 0; i < kMaxRecords; ++i) {
        // A signature may also occur inside compressed data. A candidate counts only if its stored
        // compressed size equals the distance from the data start. Example: data at 100 and a
        // descriptor at 1100 holding 1000 gives a next entry at 1116, or 1124 for the 8-byte ZIP64
        // sizes.
        const uint64_t at = in.find(from, limit, "PK\x07\x08", 4);
        if (at == UINT64_MAX)
            return 0;
        const CarveInput::Bytes dBytes = in.bytes(at, 24);
        const ByteView d = dBytes.view();
        if (d.u32(8) == at - data)
            return at + 16;
        if (d.u64(8) == at - data)
            return at + 24;
        from = at + 1;
    }
    return 0;
}

Measured measure(CarveInput &in, uint64_t start)
{
    // Capping the scan at 16 GiB past the start keeps the arithmetic below from overflowing and
    // bounds the search.
    const uint64_t limit = std::min(in.end(), start + kMaxZip);
    Entries entries;
    uint64_t pos = start;
    uint64_t centralAt = 0, locals = 0;
    for (uint64_t i = 0; i < kMaxRecords; ++i) {
        const CarveInput::Bytes vBytes = in.bytes(pos, 46);
        const ByteView v = vBytes.view();
        const uint32_t sig = v.size() >= 4 ? v.u32(0) : 0;
        // Local entries count only before the first central header; a local signature after it
        // ends the walk.
        if (sig == kLocal && centralAt == 0 && v.size() >= 30) {
            const uint16_t flags = v.u16(6), nameLen = v.u16(26), extraLen = v.u16(28);
            uint64_t compressed = v.u32(18);
            const uint64_t data = pos + 30 + nameLen + extraLen;
            const std::string name = nameAt(in, pos + 30, nameLen);
            // The ODF mimetype is trusted only as the first entry, stored, and under 128 bytes.
            if (locals == 0 && name == "mimetype" && v.u16(8) == 0 && compressed < 128)
                entries.mimetype = nameAt(in, data, size_t(compressed));
            if (name == "[Content_Types].xml")
                entries.officeKind = officeKindOf(entryText(in, data, compressed, v.u16(8)));
            entries.note(name);
            if (compressed == 0xFFFFFFFFu)
                compressed = zip64Compressed(in, pos + 30 + nameLen, extraLen, v.u32(22) == 0xFFFFFFFFu);
            uint64_t next = 0;
            // data is checked against limit first, so limit - data cannot wrap.
            if (data > limit || compressed > limit - data) {
                next = 0; // runs past the disk (or the largest ZIP measured)
            } else if ((flags & 8) && compressed == 0) {
                next = afterDescriptor(in, data, limit);
            } else {
                next = data + compressed;
                // Sizes were in the header, but a descriptor still follows. Its signature is
                // optional, so it takes 16 bytes with it and 12 without.
                if (flags & 8) {
                    const CarveInput::Bytes dBytes = in.bytes(next, 4);
                    const ByteView d = dBytes.view();
                    next += d.u32(0) == kDescriptor ? 16 : 12;
                }
            }
            if (next == 0 || next > limit)
                return locals ? Measured::partial(pos - start, extension(entries)) : Measured::none();
            ++locals;
            pos = next;
        } else if (sig == kCentral && v.size() >= 46) {
            if (centralAt == 0)
                centralAt = pos;
            const uint16_t nameLen = v.u16(28);
            entries.note(nameAt(in, pos + 46, nameLen));
            pos += 46 + nameLen + v.u16(30) + v.u16(32);
        } else if (sig == kZip64End && centralAt) {
            // The ZIP64 end record's size at offset 4 counts the bytes after its first 12.
            if (pos + 12 > limit || v.u64(4) > limit - pos - 12)
                break;
            pos += 12 + v.u64(4);
        } else if (sig == kZip64Locator && centralAt) {
            pos += 20;
        } else if (sig == kEnd && v.size() >= 22) {
            const uint32_t dirOffset = v.u32(16);
            // The end record's directory offset is relative to the archive start; 0xFFFFFFFF
            // defers to ZIP64. Without a directory, only an empty archive (no locals, zero
            // entries) is accepted.
            const bool directoryMatches = centralAt ? (dirOffset == 0xFFFFFFFFu || dirOffset == centralAt - start)
                                                    : (locals == 0 && v.u16(10) == 0);
            if (!directoryMatches || pos + 22 + v.u16(20) > limit)
                return locals ? Measured::partial(pos - start, extension(entries)) : Measured::none();
            // The archive ends after the 22-byte record and its comment. Example: end record at
            // start + 5000 with a 10-byte comment gives 5032 bytes.
            return Measured::complete(pos + 22 + v.u16(20) - start, extension(entries));
        } else {
            // Any other signature, or a record too short to read, stops the walk.
            break;
        }
    }
    if (locals == 0)
        return Measured::none();
    // After a break or the record cap, the carve ends at the directory start if one was seen, so a
    // directory without its end record is dropped.
    return Measured::partial((centralAt ? centralAt : pos) - start, extension(entries));
}

} // namespace

// Registered with 'P' as the first-byte hint, using matches to accept a start and measure to size
// it.
extern const CarveFormat kZipFormat{"zip", {'P'}, matches, measure};
