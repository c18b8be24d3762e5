#include "carve/CarveInput.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kCachedBlocks = 4;
constexpr size_t kRetryPiece = 64 * 1024;
constexpr size_t kSector = 512;
constexpr uint64_t kCallCharge = 64; // a read call's own cost, in bytes' worth of work

} // namespace

CarveInput::CarveInput(ReadFn read, uint64_t end, size_t blockSize)
    : read_(std::move(read)), end_(end), blockSize_(std::max<size_t>(kSector, blockSize / kSector * kSector))
{
}

// A failed block read is retried in pieces, then sectors; what still fails reads as zeros and is counted.
void CarveInput::readBlock(uint64_t offset, uint8_t *out, size_t size)
{
    if (read_(offset, out, size))
        return;
    for (size_t piece = 0; piece < size; piece += kRetryPiece) {
        const size_t n = std::min(kRetryPiece, size - piece);
        if (read_(offset + piece, out + piece, n))
            continue;
        for (size_t s = piece; s < piece + n; s += kSector) {
            const size_t m = std::min(kSector, piece + n - s);
            if (read_(offset + s, out + s, m))
                continue;
            std::memset(out + s, 0, m);
            const uint64_t b = offset + s, e = b + m;
            if (!unreadable_.empty() && unreadable_.back().second == b)
                unreadable_.back().second = e;
            else
                unreadable_.emplace_back(b, e);
            unreadableBytes_ += m;
        }
    }
}

const CarveInput::Block &CarveInput::block(uint64_t index)
{
    ++useClock_;
    for (Block &b : cache_)
        if (b.index == index) {
            b.lastUse = useClock_;
            return b;
        }
    const uint64_t offset = index * blockSize_;
    const size_t size = size_t(std::min<uint64_t>(blockSize_, end_ - offset));
    Block *slot;
    if (cache_.size() < kCachedBlocks) {
        cache_.push_back({});
        slot = &cache_.back();
    } else {
        slot = &*std::min_element(cache_.begin(), cache_.end(),
                                  [](const Block &a, const Block &b) { return a.lastUse < b.lastUse; });
    }
    // The evicted buffer is reused unless a view still holds it.
    if (!slot->data || slot->data.use_count() > 1) {
        slot->data = std::make_shared<Buffer>();
        slot->data->bytes.reset(new uint8_t[blockSize_]);
    }
    slot->data->size = size;
    slot->index = index;
    slot->lastUse = useClock_;
    readBlock(offset, slot->data->bytes.get(), size);
    return *slot;
}

void CarveInput::beginMeasure(uint64_t budget, std::function<bool()> keepGoing)
{
    measure_.active = true;
    measure_.budget = budget;
    measure_.left = budget;
    measure_.untilPoll = kPollEvery;
    measure_.end = MeasureEnd::Done;
    measure_.keepGoing = std::move(keepGoing);
}

CarveInput::MeasureEnd CarveInput::endMeasure()
{
    measure_.active = false;
    measure_.keepGoing = nullptr;
    return measure_.end;
}

bool CarveInput::spend(uint64_t units)
{
    if (!measure_.active)
        return true;
    if (measure_.end != MeasureEnd::Done)
        return false;
    if (units > measure_.left) {
        measure_.left = 0;
        measure_.end = MeasureEnd::OverBudget;
        return false;
    }
    measure_.left -= units;
    if (units < measure_.untilPoll) {
        measure_.untilPoll -= units;
        return true;
    }
    measure_.untilPoll = kPollEvery;
    if (measure_.keepGoing && !measure_.keepGoing()) {
        measure_.end = MeasureEnd::Stopped;
        return false;
    }
    return true;
}

bool CarveInput::charge(uint64_t length)
{
    return spend(std::min<uint64_t>(length, blockSize_) + kCallCharge);
}

CarveInput::Bytes CarveInput::blockBytes(uint64_t offset, size_t length)
{
    Bytes out;
    if (offset >= end_ || !charge(length))
        return out;
    const Block &b = block(offset / blockSize_);
    const size_t inBlock = size_t(offset - b.index * blockSize_);
    const size_t n = std::min(length, b.data->size - inBlock);
    out.keep_ = b.data;
    out.view_ = ByteView(b.data->bytes.get() + inBlock, n);
    return out;
}

CarveInput::Bytes CarveInput::bytes(uint64_t offset, size_t length)
{
    if (offset >= end_)
        return {};
    length = size_t(std::min<uint64_t>(length, end_ - offset));
    Bytes first = blockBytes(offset, length);
    if (first.size() == length)
        return first;
    auto copy = std::make_shared<std::vector<uint8_t>>();
    copy->reserve(std::min(length, blockSize_));
    uint64_t at = offset;
    while (copy->size() < length) {
        const Bytes part = blockBytes(at, length - copy->size());
        if (part.size() == 0)
            break;
        copy->insert(copy->end(), part.data(), part.data() + part.size());
        at += part.size();
    }
    Bytes out;
    out.keep_ = copy;
    out.view_ = ByteView(copy->data(), copy->size());
    return out;
}

uint64_t CarveInput::find(uint64_t from, uint64_t limit, const void *pattern, size_t n)
{
    limit = std::min(limit, end_);
    if (n == 0 || n > kSector)
        return UINT64_MAX;
    const auto *pat = static_cast<const uint8_t *>(pattern);
    while (from + n <= limit) {
        // The block's bytes plus n-1 of the next, so a pattern across the edge is seen.
        const uint64_t blockEnd = (from / blockSize_ + 1) * blockSize_;
        const size_t span = size_t(std::min(limit, blockEnd + n - 1) - from);
        const Bytes b = span <= blockEnd - from ? blockBytes(from, span) : bytes(from, span);
        if (b.size() < n)
            return UINT64_MAX;
        const uint8_t *base = b.data();
        const uint8_t *p = base;
        const uint8_t *stop = base + b.size() - n + 1;
        while (p < stop) {
            p = static_cast<const uint8_t *>(std::memchr(p, pat[0], size_t(stop - p)));
            if (!p)
                break;
            if (std::memcmp(p, pat, n) == 0)
                return from + uint64_t(p - base);
            ++p;
        }
        from += b.size() - n + 1;
    }
    return UINT64_MAX;
}

bool CarveInput::touchesUnreadable(uint64_t offset, uint64_t length) const
{
    for (const auto &u : unreadable_)
        if (u.first < offset + length && offset < u.second)
            return true;
    return false;
}
