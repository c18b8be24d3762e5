#include "fat/FatTable.h"

#include <algorithm>

FatTable::FatTable(FatRead read, const FatLayout &layout) : read_(std::move(read)), layout_(layout)
{
    const uint64_t used = std::min<uint64_t>(layout.fatBytes, layout.kind == FatKind::Fat12
                                                                   ? (uint64_t(layout.clusterCount) + 2) * 3 / 2 + 2
                                                                   : (uint64_t(layout.clusterCount) + 2) * 4);
    const uint64_t count = (used + kPageBytes - 1) / kPageBytes; // at most 2^34 / 2^18: one byte each
    pageState_.assign(size_t(count), 0);
}

const std::vector<uint8_t> &FatTable::page(uint64_t index) const
{
    static const std::vector<uint8_t> none;
    if (index >= pageState_.size() || pageState_[size_t(index)] == 2)
        return none;
    if (pageState_[size_t(index)] == 1)
        return pages_[index];
    const uint64_t at = index * kPageBytes;
    std::vector<uint8_t> p(size_t(std::min<uint64_t>(kPageBytes, layout_.fatBytes - at)));
    bool got = false;
    for (uint32_t copy = 0; copy < layout_.fatCount && !got; ++copy)
        got = read_(layout_.fatOffset + copy * layout_.fatBytes + at, p.data(), p.size());
    if (!got) {
        pageState_[size_t(index)] = 2;
        return none;
    }
    while (readOrder_.size() >= kMaxCachedPages) {
        pages_.erase(readOrder_.front());
        pageState_[size_t(readOrder_.front())] = 0;
        readOrder_.pop_front();
    }
    readOrder_.push_back(index);
    pageState_[size_t(index)] = 1;
    return pages_[index] = std::move(p);
}

uint64_t FatTable::cachedBytes() const
{
    uint64_t bytes = 0;
    for (const auto &p : pages_)
        bytes += p.second.capacity();
    return bytes;
}

uint64_t FatTable::entryByte(uint32_t c) const
{
    switch (layout_.kind) {
    case FatKind::Fat12: return uint64_t(c) * 3 / 2;
    case FatKind::Fat16: return uint64_t(c) * 2;
    default: return uint64_t(c) * 4;
    }
}

uint32_t FatTable::rawEntry(uint32_t c) const
{
    const uint64_t at = entryByte(c);
    const std::vector<uint8_t> &p = page(at / kPageBytes);
    const ByteView v(p.data(), p.size());
    const size_t in = size_t(at % kPageBytes);
    switch (layout_.kind) {
    case FatKind::Fat12: {
        // FAT12 tables are at most 6 KiB: one page, so an entry never straddles two.
        const uint32_t pair = v.u16(in);
        return (c & 1) ? pair >> 4 : pair & 0x0FFF;
    }
    case FatKind::Fat16:
        return v.u16(in);
    case FatKind::Fat32:
        return v.u32(in) & 0x0FFFFFFF;
    case FatKind::Exfat:
        return v.u32(in);
    }
    return 0;
}

uint32_t FatTable::next(uint32_t c) const
{
    const uint32_t v = rawEntry(c);
    if (v == 0)
        return kFree;
    switch (layout_.kind) {
    case FatKind::Fat12:
        return v >= 0xFF8 ? kEnd : v == 0xFF7 ? kBad : v;
    case FatKind::Fat16:
        return v >= 0xFFF8 ? kEnd : v == 0xFFF7 ? kBad : v;
    case FatKind::Fat32:
        return v >= 0x0FFFFFF8 ? kEnd : v == 0x0FFFFFF7 ? kBad : v;
    case FatKind::Exfat:
        return v >= 0xFFFFFFF8 ? kEnd : v == 0xFFFFFFF7 ? kBad : v;
    }
    return kFree;
}

bool FatTable::readable(uint32_t c) const
{
    const uint64_t at = entryByte(c);
    const uint64_t index = at / kPageBytes;
    return index < pageState_.size() && !page(index).empty();
}

uint64_t FatTable::entryOffset(uint32_t c) const
{
    const uint64_t at = entryByte(c);
    return layout_.fatOffset + at;
}

ChainResult FatTable::chain(uint32_t first, uint64_t maxClusters) const
{
    ChainResult out;
    if (!layout_.isCluster(first)) {
        out.error = ChainError::OutOfRange;
        out.errorCluster = first;
        return out;
    }
    // Brent's cycle test: a loop is found within twice its length, with no per-cluster memory.
    uint32_t tortoise = first;
    uint64_t power = 1, lambda = 0;
    uint32_t c = first;
    while (out.clusters < maxClusters) {
        if (!out.runs.empty() && out.runs.back().first + out.runs.back().count == c)
            ++out.runs.back().count;
        else
            out.runs.push_back({c, 1});
        ++out.clusters;
        if (out.clusters == maxClusters)
            break;
        const uint32_t n = next(c);
        if (n == kEnd)
            break;
        ChainError e = ChainError::None;
        if (!readable(c))
            e = ChainError::Unreadable;
        else if (n == kFree)
            e = ChainError::Free;
        else if (n == kBad)
            e = ChainError::Bad;
        else if (!layout_.isCluster(n))
            e = ChainError::OutOfRange;
        else if (n == tortoise)
            e = ChainError::Loop;
        if (e != ChainError::None) {
            out.error = e;
            out.errorCluster = c;
            break;
        }
        if (++lambda == power) {
            tortoise = n;
            power *= 2;
            lambda = 0;
        }
        c = n;
    }
    return out;
}
