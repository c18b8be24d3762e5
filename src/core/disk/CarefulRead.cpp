#include "disk/CarefulRead.h"

#include "disk/DiskReadBuffer.h"


#include <algorithm>
#include <cstring>

namespace {

uint64_t alignDown(uint64_t v, uint64_t unit) { return v - v % unit; }

// Pieces [i] split at `at` (inside it); returns the index of the second part.
template <typename PieceT>
size_t splitAt(std::vector<PieceT> &pieces, size_t i, uint64_t at)
{
    PieceT second = pieces[i];
    second.begin = at;
    pieces[i].end = at;
    pieces.insert(pieces.begin() + std::ptrdiff_t(i) + 1, second);
    return i + 1;
}

} // namespace

CarefulReader::CarefulReader(ReadFn read, CarefulReadPolicy policy)
    : read_(std::move(read)), policy_(policy), scrapeLeft_(policy.scrapeFailures)
{
    policy_.sector = std::max<size_t>(policy_.sector, 1);
    policy_.block = std::max(policy_.block, policy_.sector);
}

CarefulReader::CarefulReader(ReadFn read, ReadIntoFn readInto, CarefulReadPolicy policy)
    : CarefulReader(std::move(read), policy)
{
    readInto_ = std::move(readInto);
}

bool CarefulReader::tryRead(uint64_t at, uint64_t n)
{
    ++reads_;
    bool ok;
    if (target_ && readInto_) {
        ok = readInto_(spanOffset_ + at, *target_, size_t(at), size_t(n));
        span_ = target_->data(); // a read given up on may have moved the buffer
    } else {
        ok = read_(spanOffset_ + at, span_ + at, size_t(n));
    }
    if (ok)
        return true;
    ++failedReads_;
    std::memset(span_ + at, 0, size_t(n));
    return false;
}

uint64_t CarefulReader::read(uint64_t offset, DiskReadBuffer &buffer, size_t length)
{
    target_ = &buffer;
    const uint64_t lost = readSpan(offset, buffer.data(), length);
    target_ = nullptr;
    return lost;
}

uint64_t CarefulReader::read(uint64_t offset, void *buffer, size_t length)
{
    return readSpan(offset, static_cast<uint8_t *>(buffer), length);
}

uint64_t CarefulReader::readSpan(uint64_t offset, uint8_t *buf, size_t length)
{
    span_ = buf;
    lastSpan_.clear();
    if (length == 0)
        return 0;
    const bool continuingBadArea = carriedAt_ == offset && carriedSkip_ != 0;
    spanOffset_ = offset;
    // A healthy span costs one read; a span that goes on from a bad area starts with probes.
    if (!continuingBadArea && tryRead(0, length)) {
        carriedSkip_ = 0;
        return 0;
    }
    std::vector<Piece> pieces;
    if (!continuingBadArea && length <= policy_.block) {
        // The one read just made is the forward pass of a span this short.
        pieces.push_back({0, length, State::Failed});
        carriedSkip_ = policy_.block;
        carriedAt_ = offset + length;
    } else {
        forwardPass(pieces, length);
    }
    startsAfterGood_ = !continuingBadArea;
    probeUntriedFromTheEnd(pieces);
    trimFailedBlocks(pieces);
    scrape(pieces);
    uint64_t lost = 0;
    for (const Piece &p : pieces) {
        if (p.state == State::Good)
            continue;
        std::memset(span_ + p.begin, 0, size_t(p.end - p.begin));
        note(offset + p.begin, p.end - p.begin);
        lost += p.end - p.begin;
    }
    return lost;
}

// Blocks in order; after a failed block the next read lands further on, twice as far each time
// the disk keeps failing. The area jumped over is left untried.
void CarefulReader::forwardPass(std::vector<Piece> &pieces, uint64_t length)
{
    const uint64_t block = policy_.block;
    uint64_t skip = carriedAt_ == spanOffset_ ? carriedSkip_ : 0;
    uint64_t pos = 0;
    while (pos < length) {
        const uint64_t n = std::min(block, length - pos);
        if (tryRead(pos, n)) {
            pieces.push_back({pos, pos + n, State::Good});
            skip = 0;
            pos += n;
            continue;
        }
        pieces.push_back({pos, pos + n, State::Failed});
        skip = skip ? skip * 2 : block;
        const uint64_t next = std::min(length, pos + n + skip);
        if (next > pos + n)
            pieces.push_back({pos + n, next, State::Untried});
        pos = next;
    }
    const bool endsBad = pieces.back().state != State::Good;
    carriedSkip_ = endsBad ? std::max<uint64_t>(skip, block) : 0;
    carriedAt_ = spanOffset_ + length;
}

// Each untried area is read backward from its far end until a block fails: that finds where the
// bad area ends for one failing read.
void CarefulReader::probeUntriedFromTheEnd(std::vector<Piece> &pieces)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].state != State::Untried)
            continue;
        const uint64_t begin = pieces[i].begin;
        uint64_t end = pieces[i].end;
        while (end > begin) {
            const uint64_t n = std::min<uint64_t>(policy_.block, end - begin);
            const bool ok = tryRead(end - n, n);
            // The block read ([end - n, end)) becomes its own piece after the untried rest.
            size_t at = i;
            if (end - n > begin)
                at = splitAt(pieces, i, end - n);
            pieces[at].state = ok ? State::Good : State::Failed;
            end -= n;
            if (!ok)
                break;
        }
    }
}

// A failed block next to good bytes is read sector by sector from that side until a sector
// fails: at most one failing read per edge.
void CarefulReader::trimFailedBlocks(std::vector<Piece> &pieces)
{
    const uint64_t sector = policy_.sector;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece p = pieces[i];
        if (p.state != State::Failed)
            continue;
        // The span's own edges count as good: the span before it ended well, and what follows
        // it is not known yet (one failing read at most to find out).
        const bool goodBefore = i > 0 ? pieces[i - 1].state == State::Good : startsAfterGood_;
        const bool goodAfter = i + 1 < pieces.size() ? pieces[i + 1].state == State::Good : true;
        uint64_t from = p.begin, to = p.end;          // still failed: [from, to)
        uint64_t headBad = from, tailBad = to;        // known bad sectors: [from, headBad), [tailBad, to)
        if (goodBefore) {
            while (from < to) {
                const uint64_t n = std::min(sector, to - from);
                if (!tryRead(from, n)) {
                    headBad = from + n;
                    break;
                }
                from += n;
                headBad = from;
            }
        }
        if (goodAfter) {
            tailBad = to;
            while (to > headBad) {
                const uint64_t start = std::max(headBad, p.begin + alignDown(to - p.begin - 1, sector));
                if (!tryRead(start, to - start)) {
                    tailBad = start;
                    break;
                }
                to = start;
                tailBad = to;
            }
        }
        std::vector<Piece> parts;
        const auto add = [&parts](uint64_t b, uint64_t e, State s) {
            if (e > b)
                parts.push_back({b, e, s});
        };
        add(p.begin, from, State::Good);
        add(from, headBad, State::Bad);
        add(headBad, std::max(headBad, tailBad), State::Failed);
        add(std::max(headBad, tailBad), to, State::Bad);
        add(to, p.end, State::Good);
        pieces.erase(pieces.begin() + std::ptrdiff_t(i));
        pieces.insert(pieces.begin() + std::ptrdiff_t(i), parts.begin(), parts.end());
        i += parts.size() - 1;
    }
}

// What is still failed or untried is read in halves while the reader's budget of failing reads
// lasts; the rest is bad.
void CarefulReader::scrape(std::vector<Piece> &pieces)
{
    std::vector<Piece> out;
    for (const Piece &p : pieces) {
        if (p.state == State::Good || p.state == State::Bad) {
            out.push_back(p);
            continue;
        }
        std::vector<Piece> todo; // a stack: the lowest piece on top
        for (uint64_t e = p.end; e > p.begin;) {
            const uint64_t b = std::max(p.begin, e > policy_.block ? e - policy_.block : 0);
            todo.push_back({b, e, State::Untried});
            e = b;
        }
        while (!todo.empty()) {
            Piece q = todo.back();
            todo.pop_back();
            if (scrapeLeft_ <= 0) {
                out.push_back({q.begin, q.end, State::Bad});
                continue;
            }
            if (tryRead(q.begin, q.end - q.begin)) {
                out.push_back({q.begin, q.end, State::Good});
                continue;
            }
            --scrapeLeft_;
            const uint64_t size = q.end - q.begin;
            if (size <= policy_.sector) {
                out.push_back({q.begin, q.end, State::Bad});
                continue;
            }
            const uint64_t mid = q.begin + std::max<uint64_t>(policy_.sector, alignDown(size / 2, policy_.sector));
            todo.push_back({mid, q.end, State::Untried});
            todo.push_back({q.begin, mid, State::Untried});
        }
    }
    pieces.swap(out);
}

void CarefulReader::note(uint64_t offset, uint64_t length)
{
    if (!lastSpan_.empty() && lastSpan_.back().offset + lastSpan_.back().length == offset)
        lastSpan_.back().length += length;
    else
        lastSpan_.push_back({offset, length});
    if (!unreadable_.empty() && unreadable_.back().offset + unreadable_.back().length == offset) {
        unreadable_.back().length += length;
        return;
    }
    unreadable_.push_back({offset, length});
}

uint64_t CarefulReader::unreadableBytes() const
{
    uint64_t total = 0;
    for (const UnreadableDiskRange &u : unreadable_)
        total += u.length;
    return total;
}
