#include "ntfs/Lznt1.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace lznt1 {

namespace {

// Bits of a back reference that hold its length, at `out` bytes produced in the chunk: 12 up to 16
// bytes, one fewer (one more offset bit) for each doubling after that.
inline unsigned lengthBitsAt(size_t out)
{
    const size_t p = out - 1;
    return p < 0x10 ? 12u : 15u - unsigned(31 - __builtin_clz(unsigned(p)));
}

// Copies `length` bytes from `offset` bytes back; the source may overlap what is being written.
// `room` is what the buffer holds past `to`: 8-byte steps may overshoot into it.
inline void copyBack(uint8_t *to, size_t offset, size_t length, size_t room)
{
    const uint8_t *from = to - offset;
    if (offset >= 8 && length + 8 <= room) {
        for (size_t i = 0; i < length; i += 8)
            std::memcpy(to + i, from + i, 8);
        return;
    }
    if (offset == 1) { // a run of one byte
        std::memset(to, *from, length);
        return;
    }
    for (size_t i = 0; i < length; ++i) // repeats the last `offset` bytes
        to[i] = from[i];
}

// Decompresses the payload of one compressed chunk into `dst` (room for kChunkSize bytes).
// Returns the bytes produced, or -1 when the payload is damaged. The loop reads `src` directly:
// every access is checked against `srcLength` first (this is the hot path of a copy).
long decompressChunk(const uint8_t *src, size_t srcLength, uint8_t *dst)
{
    size_t in = 0;
    size_t out = 0;
    while (in < srcLength) {
        unsigned flags = src[in++];
        unsigned tokens = 8;
        while (tokens > 0 && in < srcLength) {
            // the literals up to the next back reference (a clear flag bit each), copied at once
            const unsigned literals = unsigned(__builtin_ctz(flags | (1u << tokens)));
            if (literals > 0) {
                const size_t n = std::min<size_t>(literals, srcLength - in);
                if (n > kChunkSize - out)
                    return -1;
                if (srcLength - in >= 8 && kChunkSize - out >= 8)
                    std::memcpy(dst + out, src + in, 8); // one fixed-size move; what runs past n is written over
                else
                    std::memcpy(dst + out, src + in, n);
                in += n;
                out += n;
                flags >>= literals;
                tokens -= literals;
                continue;
            }
            if (srcLength - in < 2 || out == 0)
                return -1;
            const unsigned pair = unsigned(src[in]) | unsigned(src[in + 1]) << 8;
            in += 2;
            const unsigned lengthBits = lengthBitsAt(out);
            const size_t offset = (pair >> lengthBits) + 1;
            const size_t length = (pair & ((1u << lengthBits) - 1)) + 3;
            if (offset > out || length > kChunkSize - out)
                return -1;
            copyBack(dst + out, offset, length, kChunkSize - out);
            out += length;
            flags >>= 1;
            --tokens;
        }
    }
    return long(out);
}

} // namespace

UnitResult decompressUnit(const ByteView &in, uint8_t *out, size_t outSize)
{
    uint8_t shortChunk[kChunkSize];
    size_t pos = 0;
    size_t produced = 0;
    while (produced < outSize && in.has(pos, 2)) {
        const uint16_t header = in.u16(pos);
        if (header == 0)
            break;
        const size_t payload = size_t(header & 0x0FFF) + 1;
        const size_t room = std::min(kChunkSize, outSize - produced);
        long got = -1;
        if (!in.has(pos + 2, payload)) {
            got = -1;
        } else if (header & 0x8000) {
            uint8_t *dst = room == kChunkSize ? out + produced : shortChunk;
            got = decompressChunk(in.data() + pos + 2, payload, dst);
            if (got >= 0 && size_t(got) <= room && dst == shortChunk)
                std::memcpy(out + produced, shortChunk, size_t(got));
        } else if (payload <= room) {
            std::memcpy(out + produced, in.data() + pos + 2, payload);
            got = long(payload);
        }
        if (got < 0 || size_t(got) > room) {
            std::memset(out, 0, outSize);
            return UnitResult{false, pos};
        }
        // a chunk stands for 4096 bytes: a short one ends in zeros (over what copies ran ahead)
        std::memset(out + produced + got, 0, room - size_t(got));
        produced += room;
        pos += 2 + payload;
    }
    if (produced < outSize)
        std::memset(out + produced, 0, outSize - produced);
    return UnitResult{};
}

} // namespace lznt1

namespace {

// A stretch of one compression unit: `count` clusters at `lcn`, or a hole.
struct UnitPiece {
    int64_t lcn = 0;
    uint64_t count = 0;
    bool sparse = true;
};

// Walks the runs in VCN order, handing out the pieces of one unit after the other. VCNs past the
// end of the runs come out as holes.
class RunCursor {
public:
    explicit RunCursor(const std::vector<DataRun> &runs) : runs_(runs) {}

    void nextUnit(uint64_t clusters, std::vector<UnitPiece> &pieces)
    {
        pieces.clear();
        while (clusters > 0) {
            UnitPiece piece;
            if (index_ >= runs_.size()) {
                piece.count = clusters;
            } else {
                const DataRun &run = runs_[index_];
                piece.count = std::min(clusters, run.length - inRun_);
                piece.sparse = run.sparse;
                piece.lcn = run.lcn + int64_t(inRun_);
                inRun_ += piece.count;
                if (inRun_ >= run.length) {
                    ++index_;
                    inRun_ = 0;
                }
            }
            if (!pieces.empty() && pieces.back().sparse && piece.sparse)
                pieces.back().count += piece.count;
            else if (piece.count > 0)
                pieces.push_back(piece);
            clusters -= piece.count;
        }
    }

private:
    const std::vector<DataRun> &runs_;
    size_t index_ = 0;
    uint64_t inRun_ = 0;
};

constexpr uint64_t kMaxUnitBytes = uint64_t(64) << 20;
// Units read before they are handed on: their compressed ones are decoded on two threads.
constexpr uint64_t kBatchBytes = uint64_t(1) << 20;
constexpr size_t kMaxBatchUnits = 16;

// One unit of a batch: where it lies, what was read, what it gives.
struct UnitJob {
    uint64_t start = 0; // file offset
    uint64_t take = 0;  // bytes of the file it gives
    uint64_t valid = 0; // of those, bytes before the initialized size
    uint64_t real = 0;  // clusters stored (the rest sparse)
    bool hole = false;  // nothing stored, or nothing initialized: zeros
    bool decode = false; // its stored clusters carry LZNT1 chunks to decompress
    std::vector<UnitPiece> pieces;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> unit;
    std::vector<UnreadableRange> unreadable;
};

struct Batch {
    std::vector<UnitJob> jobs;
    size_t count = 0; // jobs in use
};

class CompressedReader {
public:
    CompressedReader(const CompressedData &data, const ClusterReader &read, const DataSink &sink)
        : data_(data), read_(read), sink_(sink), cursor_(data.runs),
          unitClusters_(uint64_t(1) << data.unitShift), unitBytes_(unitClusters_ * data.clusterSize)
    {
        for (Batch &b : batches_)
            b.jobs.resize(size_t(std::clamp<uint64_t>(kBatchBytes / unitBytes_, 1, kMaxBatchUnits)));
    }

    CompressedReadResult run()
    {
        uint64_t described = 0;
        for (const DataRun &run : data_.runs)
            described += run.length;
        const uint64_t needed = data_.dataSize / data_.clusterSize + (data_.dataSize % data_.clusterSize != 0);
        described = described >= needed ? data_.dataSize : described * data_.clusterSize;
        result_.undescribedBytes = data_.dataSize - described;
        // Three batches in turn: while one is decompressed (on a helper thread, and on this one
        // once it is free), the one before it is handed on and the next one read.
        uint64_t start = 0;
        Batch *prev = nullptr;
        Batch *cur = &batches_[0];
        readBatch(*cur, start, described);
        bool stopped = false;
        while (cur && cur->count > 0) {
            Batch *next = cur == &batches_[0] ? &batches_[1] : cur == &batches_[1] ? &batches_[2] : &batches_[0];
            Decoding decoding(*cur, data_.clusterSize);
            if (prev && !deliverBatch(*prev))
                stopped = true;
            if (!stopped)
                readBatch(*next, start, described);
            decoding.finish();
            if (stopped)
                break;
            prev = cur;
            cur = next->count > 0 ? next : nullptr;
        }
        if (!stopped && prev && !deliverBatch(*prev))
            stopped = true;
        result_.stopped = stopped;
        return result_;
    }

private:
    void readUnit(UnitJob &job, uint64_t start, uint64_t take)
    {
        job.start = start;
        job.take = take;
        job.unreadable.clear();
        job.decode = false;
        cursor_.nextUnit(unitClusters_, job.pieces);
        job.real = 0;
        for (const UnitPiece &p : job.pieces)
            job.real += p.sparse ? 0 : p.count;
        job.valid = data_.initializedSize > start ? std::min(take, data_.initializedSize - start) : 0;
        job.hole = job.real == 0 || job.valid == 0;
        if (job.hole)
            return;
        job.unit.resize(size_t(unitBytes_));
        if (job.real == unitClusters_)
            readStoredUnit(job);
        else
            readCompressedUnit(job);
    }

    // All clusters present: the unit is stored as it is.
    void readStoredUnit(UnitJob &job)
    {
        uint64_t at = 0;
        for (const UnitPiece &p : job.pieces) {
            const uint64_t bytes = p.count * data_.clusterSize;
            if (at < job.valid && !read_(p.lcn, p.count, job.unit.data() + at)) {
                std::memset(job.unit.data() + at, 0, size_t(bytes));
                job.unreadable.push_back({job.start + at, std::min(bytes, job.valid - at), p.lcn, false});
            }
            at += bytes;
        }
    }

    // Fewer clusters than the unit holds: the clusters present carry LZNT1 chunks.
    void readCompressedUnit(UnitJob &job)
    {
        job.stored.resize(size_t(unitBytes_));
        uint64_t at = 0;
        for (const UnitPiece &p : job.pieces) {
            if (p.sparse)
                continue;
            if (!read_(p.lcn, p.count, job.stored.data() + at)) {
                std::memset(job.unit.data(), 0, job.unit.size());
                job.unreadable.push_back({job.start, job.valid, p.lcn, false});
                return;
            }
            at += p.count * data_.clusterSize;
        }
        job.decode = true;
    }

    static void decodeUnit(UnitJob &job, uint64_t clusterSize)
    {
        const lznt1::UnitResult r = lznt1::decompressUnit(ByteView(job.stored.data(), size_t(job.real * clusterSize)),
                                                          job.unit.data(), job.unit.size());
        if (!r.ok) {
            int64_t lcn = -1;
            for (const UnitPiece &p : job.pieces)
                if (!p.sparse) {
                    lcn = p.lcn;
                    break;
                }
            job.unreadable.push_back({job.start, job.valid, lcn, true});
        }
    }

    // The units of a batch whose stored clusters are to be decompressed, taken in turn by a
    // helper thread and, through finish(), by the thread that made it.
    class Decoding {
    public:
        Decoding(Batch &batch, uint64_t clusterSize) : clusterSize_(clusterSize)
        {
            for (size_t i = 0; i < batch.count; ++i)
                if (batch.jobs[i].decode)
                    todo_.push_back(&batch.jobs[i]);
            if (todo_.size() > 1)
                helper_ = std::thread([this] { work(); });
        }
        ~Decoding() { finish(); }
        void finish()
        {
            work();
            if (helper_.joinable())
                helper_.join();
        }

    private:
        void work()
        {
            for (size_t i = next_++; i < todo_.size(); i = next_++)
                decodeUnit(*todo_[i], clusterSize_);
        }
        std::vector<UnitJob *> todo_;
        std::atomic<size_t> next_{0};
        uint64_t clusterSize_;
        std::thread helper_;
    };

    void readBatch(Batch &batch, uint64_t &start, uint64_t described)
    {
        batch.count = 0;
        for (; batch.count < batch.jobs.size() && start < described; ++batch.count, start += unitBytes_)
            readUnit(batch.jobs[batch.count], start, std::min(unitBytes_, described - start));
    }

    bool deliverBatch(Batch &batch)
    {
        for (size_t i = 0; i < batch.count; ++i) {
            UnitJob &job = batch.jobs[i];
            for (const UnreadableRange &u : job.unreadable) {
                result_.unreadableBytes += u.length;
                result_.unreadable.push_back(u);
            }
            if (job.hole) {
                if (!deliver(job.start, nullptr, job.take))
                    return false;
                continue;
            }
            std::memset(job.unit.data() + job.valid, 0, size_t(job.take - job.valid));
            if (!deliver(job.start, job.unit.data(), job.take))
                return false;
        }
        return true;
    }

    bool deliver(uint64_t offset, const uint8_t *bytes, uint64_t length)
    {
        if (!sink_(offset, bytes, size_t(length)))
            return false;
        result_.delivered += length;
        return true;
    }

    const CompressedData &data_;
    const ClusterReader &read_;
    const DataSink &sink_;
    RunCursor cursor_;
    const uint64_t unitClusters_;
    const uint64_t unitBytes_;
    Batch batches_[3];
    CompressedReadResult result_;
};

} // namespace

CompressedReadResult readCompressedData(const CompressedData &data, const ClusterReader &read, const DataSink &sink)
{
    const bool sane = data.clusterSize > 0 && data.unitShift <= 16 && data.clusterSize <= kMaxUnitBytes &&
                      (data.clusterSize << data.unitShift) <= kMaxUnitBytes;
    if (!sane) {
        CompressedReadResult result;
        result.undescribedBytes = data.dataSize;
        return result;
    }
    return CompressedReader(data, read, sink).run();
}
