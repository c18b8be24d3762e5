#include "fat/ExfatEntrySet.h"

#include <algorithm>

namespace {

constexpr size_t kEntry = 32;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kNoFatChain = 0x02;
constexpr size_t kNameUnitsPerEntry = 15;

bool isType(uint8_t type, uint8_t live, bool deleted) { return type == (deleted ? (live & 0x7F) : live); }

// The name of a set: `length` UTF-16 units from its name entries (from entry 2 on).
QString setName(const ByteView &set, size_t entries, size_t length)
{
    QString name;
    for (size_t i = 2; i < entries && size_t(name.size()) < length; ++i)
        for (size_t u = 0; u < kNameUnitsPerEntry && size_t(name.size()) < length; ++u)
            name.append(QChar(set.u16(i * kEntry + 2 + u * 2)));
    return name;
}

// Whether a secondary entry type is benign (vendor extension 0xE0, vendor allocation 0xE1, ...):
// a reader that does not know it passes over it.
bool isBenignSecondary(uint8_t type, bool deleted) { return (type & 0xE0) == (deleted ? 0x60 : 0xE0); }

// The set at `at` (its file entry's type checked by the caller); false when it is not whole. The
// stream extension comes first, then the name entries; benign secondaries (vendor entries
// Windows and cameras add) may follow the name.
bool decodeSet(const ByteView &dir, size_t at, bool deleted, FatEntry &f)
{
    const ByteView file = dir.sub(at, kEntry);
    const size_t secondaries = file.u8(1);
    const size_t entries = secondaries + 1;
    if (secondaries < 2 || secondaries > 18 || !dir.has(at, entries * kEntry))
        return false;
    const ByteView set = dir.sub(at, entries * kEntry);
    const ByteView stream = set.sub(kEntry, kEntry);
    if (!isType(stream.u8(0), kExfatStream, deleted))
        return false;
    const size_t nameLength = stream.u8(3);
    const size_t nameEntries = (nameLength + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
    if (nameLength == 0 || 2 + nameEntries > entries)
        return false;
    for (size_t i = 2; i < entries; ++i) {
        const uint8_t type = set.u8(i * kEntry);
        if (i < 2 + nameEntries ? !isType(type, kExfatName, deleted) : !isBenignSecondary(type, deleted))
            return false;
    }
    if (exfatSetChecksum(set, entries, deleted) != file.u16(2))
        return false;
    f.name = setName(set, 2 + nameEntries, nameLength);
    f.longName = true;
    f.deleted = deleted;
    f.attributes = uint8_t(file.u16(4));
    f.directory = (file.u16(4) & kAttrDirectory) != 0;
    f.created = exfatStamp(file.u32(8), file.u8(20));
    f.modified = exfatStamp(file.u32(12), file.u8(21));
    f.accessed = exfatStamp(file.u32(16), 0);
    f.contiguous = (stream.u8(1) & kNoFatChain) != 0;
    f.validSize = stream.u64(8);
    f.firstCluster = stream.u32(20);
    f.size = stream.u64(24);
    if (f.validSize > f.size)
        f.validSize = f.size;
    return true;
}

} // namespace

uint16_t exfatSetChecksum(const ByteView &set, size_t entries, bool asInUse)
{
    uint16_t sum = 0;
    const size_t bytes = entries * kEntry;
    for (size_t i = 0; i < bytes; ++i) {
        if (i == 2 || i == 3)
            continue;
        uint8_t b = set.u8(i);
        if (asInUse && i % kEntry == 0)
            b |= kExfatInUse;
        sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
    }
    return sum;
}

FatStamp exfatStamp(uint32_t stamp, uint8_t tenMs)
{
    FatStamp s = {};
    const int month = (stamp >> 21) & 0x0F;
    const int day = (stamp >> 16) & 0x1F;
    if (stamp == 0 || month < 1 || month > 12 || day < 1)
        return s;
    s.year = 1980 + int(stamp >> 25);
    s.month = month;
    s.day = day;
    s.hour = std::min(int((stamp >> 11) & 0x1F), 23);
    s.minute = std::min(int((stamp >> 5) & 0x3F), 59);
    s.second = std::min(int(stamp & 0x1F) * 2 + tenMs / 100, 59);
    return s;
}

ExfatRootMeta findExfatRootMeta(const ByteView &dir)
{
    ExfatRootMeta m;
    for (size_t at = 0; dir.has(at, kEntry); at += kEntry) {
        const ByteView e = dir.sub(at, kEntry);
        const uint8_t type = e.u8(0);
        if (type == 0)
            break;
        if (type == kExfatBitmap && m.bitmapCluster == 0 && (e.u8(1) & 1) == 0) {
            m.bitmapCluster = e.u32(20);
            m.bitmapBytes = e.u64(24);
        } else if (type == kExfatUpcase && m.upcaseCluster == 0) {
            m.upcaseChecksum = e.u32(4);
            m.upcaseCluster = e.u32(20);
            m.upcaseBytes = e.u64(24);
        }
    }
    return m;
}

std::vector<FatEntry> decodeExfatDirectory(const ByteView &dir, bool withDeleted,
                                           const std::function<uint64_t(size_t)> &diskOffsetOf, int *badSets)
{
    std::vector<FatEntry> out;
    for (size_t at = 0; dir.has(at, kEntry);) {
        const uint8_t type = dir.u8(at);
        if (type == 0)
            break;
        const bool live = type == kExfatFile;
        const bool deleted = type == (kExfatFile & 0x7F);
        FatEntry f;
        if ((live || (deleted && withDeleted)) && decodeSet(dir, at, deleted, f)) {
            f.entryOffset = diskOffsetOf(at);
            out.push_back(f);
            at += (size_t(dir.u8(at + 1)) + 1) * kEntry;
            continue;
        }
        if (live && badSets)
            ++*badSets;
        at += kEntry;
    }
    return out;
}
