#include "carve/Carver.h"

#include "carve/CarveFormat.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

using Dispatch = std::array<std::vector<const CarveFormat *>, 256>;

// Formats by the first byte of their signature: one table look-up per sector.
const Dispatch &dispatchTable()
{
    static const Dispatch table = [] {
        Dispatch t;
        for (const CarveFormat *f : carveFormats())
            for (uint8_t b : f->firstBytes)
                t[b].push_back(f);
        return t;
    }();
    return table;
}

constexpr std::chrono::milliseconds kReportEvery{100};

uint64_t alignUp(uint64_t v) { return (v + kCarveSector - 1) / kCarveSector * kCarveSector; }

uint64_t areaBytes(const std::vector<ByteRange> &area)
{
    uint64_t total = 0;
    for (const ByteRange &r : area)
        total += r.length;
    return total;
}

class Scan {
public:
    explicit Scan(const CarveRequest &req)
        : req_(req), in_(req.read, req.diskEnd, req.blockSize), total_(areaBytes(req.area)),
          started_(std::chrono::steady_clock::now())
    {
    }

    CarveResult run()
    {
        uint64_t resume = 0; // nothing before this offset is scanned again (inside a found file)
        for (const ByteRange &range : req_.area) {
            const uint64_t end = std::min(range.end(), in_.end());
            uint64_t pos = alignUp(std::max(range.offset, resume));
            rangeDone_ = pos > range.offset ? std::min(pos, end) - range.offset : 0;
            while (pos < end && !result_.cancelled)
                pos = scanBlock(pos, end);
            resume = std::max(resume, pos);
            if (result_.cancelled)
                break;
            doneBefore_ += range.length;
            rangeDone_ = 0;
        }
        result_.unreadableBytes = in_.unreadableBytes();
        report();
        return std::move(result_);
    }

private:
    // Scans the sector starts of the block holding `pos` (up to `end`); returns where to go on,
    // always past `pos`: after a whole file its end, after a partial one the next sector.
    uint64_t scanBlock(uint64_t pos, uint64_t end)
    {
        const Dispatch &table = dispatchTable();
        const uint64_t blockStart = pos / in_.blockSize() * in_.blockSize();
        const uint64_t stop = std::min(end, blockStart + in_.blockSize());
        const CarveInput::Bytes block = in_.blockBytes(pos, size_t(stop - pos));
        const uint8_t *p = block.data();
        const size_t n = block.size();
        for (size_t at = 0; at < n; at += kCarveSector) {
            const auto &candidates = table[p[at]];
            if (candidates.empty())
                continue;
            const size_t avail = std::min<size_t>(kCarveSector, n - at);
            for (const CarveFormat *f : candidates) {
                if (avail < 16 || !f->matches(p + at, avail))
                    continue;
                const uint64_t start = pos + at;
                const Measured m = measureAt(*f, start, at);
                if (result_.cancelled) {
                    advance(at);
                    return pos + at;
                }
                if (m.kind == Measured::NotThis || m.size == 0)
                    continue;
                record(start, m);
                // Only a file measured whole is skipped: a cut file's claimed range may hold whole files.
                const uint64_t next = m.kind == Measured::Complete ? alignUp(start + m.size) : start + kCarveSector;
                advance(std::min(next, end) - pos);
                return next;
            }
        }
        advance(n);
        return pos + n;
    }

    // Work earned so far: one candidate's budget, plus workPerByte for each byte passed (those
    // counted, and `ahead` more of the block being scanned).
    uint64_t workEarned(uint64_t ahead) const
    {
        const uint64_t perByte = req_.workPerByte;
        const uint64_t passed = result_.bytesScanned + ahead;
        const uint64_t earned = perByte && passed > UINT64_MAX / perByte ? UINT64_MAX : passed * perByte;
        return earned > UINT64_MAX - req_.measureBudget ? UINT64_MAX : earned + req_.measureBudget;
    }

    // The candidate at `start`, measured within the work budget and never past the input's end.
    // While the carve has work left, a candidate gets its whole budget (it may overdraw once);
    // otherwise only enough to locate it.
    Measured measureAt(const CarveFormat &f, uint64_t start, uint64_t ahead)
    {
        const bool locateOnly = result_.measureWork >= workEarned(ahead);
        const uint64_t budget = locateOnly ? std::min(req_.measureBudget, CarveRequest::kLocateBudget) : req_.measureBudget;
        in_.beginMeasure(budget, [this] { return pollDuringMeasure(); });
        Measured m = f.measure(in_, start);
        const CarveInput::MeasureEnd how = in_.endMeasure();
        result_.measureWork += in_.measureSpent();
        if (how == CarveInput::MeasureEnd::Stopped)
            return Measured::none();
        if (locateOnly && how == CarveInput::MeasureEnd::OverBudget)
            ++result_.candidatesCut;
        const uint64_t room = in_.end() - start;
        if (m.size > room) {
            m.size = room;
            if (m.kind == Measured::Complete)
                m.kind = Measured::Partial;
        }
        if (how == CarveInput::MeasureEnd::OverBudget && m.kind == Measured::Complete)
            m.kind = Measured::Partial;
        return m;
    }

    bool pollDuringMeasure()
    {
        if (std::chrono::steady_clock::now() - lastReport_ >= kReportEvery)
            report();
        return !result_.cancelled;
    }

    void record(uint64_t start, const Measured &m)
    {
        CarvedFile f;
        f.firstSector = start / kCarveSector;
        f.ext = m.ext;
        f.size = m.size;
        f.extents.push_back({start, m.size});
        f.complete = m.kind == Measured::Complete && !in_.touchesUnreadable(start, m.size);
        result_.files.push_back(std::move(f));
    }

    void advance(uint64_t n)
    {
        rangeDone_ += n;
        result_.bytesScanned += n;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport_ >= kReportEvery)
            report();
    }

    void report()
    {
        lastReport_ = std::chrono::steady_clock::now();
        if (!req_.progress)
            return;
        CarveProgress p;
        p.bytesDone = std::min(total_, doneBefore_ + rangeDone_);
        p.bytesTotal = total_;
        p.filesFound = result_.files.size();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (p.bytesDone > 0 && elapsed > 0.5)
            p.secondsLeft = int64_t(elapsed * double(total_ - p.bytesDone) / double(p.bytesDone));
        if (!req_.progress(p))
            result_.cancelled = true;
    }

    const CarveRequest &req_;
    CarveInput in_;
    CarveResult result_;
    uint64_t total_;
    uint64_t doneBefore_ = 0;
    uint64_t rangeDone_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastReport_{};
};

} // namespace

CarveResult carveArea(const CarveRequest &request)
{
    return Scan(request).run();
}
