/*
 * Reads the header of $DATA attributes into stream descriptions and groups a file's named streams
 * by name. decodeDataStream bounds every read by the attribute's own length field. namedStreams
 * passes it each attribute and keeps one entry per name.
 */
#include "ntfs/DataStreams.h"

#include <algorithm>

namespace {

constexpr uint32_t kDataType = 0x80;
constexpr size_t kResidentHeader = 0x18;
constexpr size_t kNonResidentHeader = 0x40;

} // namespace

std::optional<DataStream> decodeDataStream(const ByteView &attribute)
{
    if (!attribute.has(0, kResidentHeader) || attribute.u32(0) != kDataType)
        return std::nullopt;
    // Later reads are limited to the attribute's declared length, not to the whole record.
    const ByteView a = attribute.sub(0, attribute.u32(4));
    DataStream s;
    s.resident = a.u8(0x08) == 0;
    // Which header applies is known only from byte 0x08, so its full size is checked after that
    // byte is read.
    if (!a.has(0, s.resident ? kResidentHeader : kNonResidentHeader))
        return std::nullopt;
    const size_t nameUnits = a.u8(0x09);
    const size_t nameOffset = a.u16(0x0A);
    if (!a.has(nameOffset, nameUnits * 2))
        return std::nullopt;
    for (size_t i = 0; i < nameUnits; ++i)
        s.name += QChar(a.u16(nameOffset + 2 * i));
    const uint16_t flags = a.u16(0x0C);
    s.compressed = flags & 0x0001;
    s.encrypted = flags & 0x4000;
    s.sparse = flags & 0x8000;
    if (s.resident) {
        s.size = s.initializedSize = s.allocatedSize = a.u32(0x10);
    } else {
        s.startVcn = a.u64(0x10);
        s.compressionUnitShift = a.u8(0x22);
        s.allocatedSize = a.u64(0x28);
        s.size = a.u64(0x30);
        s.initializedSize = a.u64(0x38);
    }
    return s;
}

std::vector<DataStream> namedStreams(const std::vector<ByteView> &dataAttributes)
{
    std::vector<DataStream> out;
    for (const ByteView &attribute : dataAttributes) {
        const std::optional<DataStream> s = decodeDataStream(attribute);
        if (!s || s->name.isEmpty())
            continue;
        auto same = std::find_if(out.begin(), out.end(), [&](const DataStream &o) { return o.name == s->name; });
        // A new name keeps its first-seen place; a later extent at VCN 0 overwrites the entry
        // there, so an extent met first at a higher VCN gives way to it.
        if (same == out.end())
            out.push_back(*s);
        else if (s->startVcn == 0)
            *same = *s;
    }
    return out;
}
