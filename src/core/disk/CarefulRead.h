#pragma once
// Reads spans of a failing disk the way a careful imaging tool does: one read for a healthy
// span; after a failure, reads in blocks and skips ahead in growing steps, probes the skipped
// area from its far end, trims the edges of each bad area sector by sector, and scrapes what is
// left within a budget of failing reads. What stays unreadable is zeros in the buffer and is
// recorded with its disk offset.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class DiskReadBuffer;

// Bytes [offset, offset + length) of the disk that could not be read.
struct UnreadableDiskRange {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool operator==(const UnreadableDiskRange &o) const { return offset == o.offset && length == o.length; }
};

struct CarefulReadPolicy {
    size_t block = 64 * 1024;   // read size once a span has failed
    size_t sector = 512;        // smallest read: trimming and scraping go this fine
    int scrapeFailures = 8;     // failing reads a reader may spend on the insides of bad areas
};

// One reader per long job (a file's copy): it remembers the skip step across consecutive
// spans, so a bad area that crosses many spans stays cheap, and collects what was unreadable.
class CarefulReader {
public:
    // Reads exactly `length` bytes at a disk byte offset; false when they could not be read.
    using ReadFn = std::function<bool(uint64_t offset, void *buffer, size_t length)>;

    // Reads exactly `length` bytes into `buffer` from byte `at` on; the buffer may be replaced.
    using ReadIntoFn = std::function<bool(uint64_t offset, DiskReadBuffer &buffer, size_t at, size_t length)>;

    explicit CarefulReader(ReadFn read, CarefulReadPolicy policy = {});
    // `readInto` serves reads into a DiskReadBuffer straight into it (no copy through `read`).
    CarefulReader(ReadFn read, ReadIntoFn readInto, CarefulReadPolicy policy = {});
    CarefulReader(const CarefulReader &) = delete;
    CarefulReader &operator=(const CarefulReader &) = delete;

    // Fills `buffer` with [offset, offset + length); unreadable bytes are zeros. Returns the
    // number of unreadable bytes in this span.
    uint64_t read(uint64_t offset, void *buffer, size_t length);
    // The same into bytes [0, length) of `buffer`; a reader on an open disk reads into it in
    // place (the copy's fast path).
    uint64_t read(uint64_t offset, DiskReadBuffer &buffer, size_t length);

    // The unreadable ranges of the last span read.
    const std::vector<UnreadableDiskRange> &lastSpanUnreadable() const { return lastSpan_; }
    // Every unreadable range so far, in disk order, adjacent ranges merged.
    const std::vector<UnreadableDiskRange> &unreadable() const { return unreadable_; }
    uint64_t unreadableBytes() const;
    // Reads that failed (each one costs a failing drive seconds).
    int failedReads() const { return failedReads_; }
    int reads() const { return reads_; }

private:
    enum class State : uint8_t { Untried, Good, Failed, Bad };
    struct Piece {
        uint64_t begin, end; // relative to the span
        State state;
    };

    uint64_t readSpan(uint64_t offset, uint8_t *buf, size_t length);
    // Reads span bytes [at, at + n) into the span's buffer; zeros there on failure.
    bool tryRead(uint64_t at, uint64_t n);
    void forwardPass(std::vector<Piece> &pieces, uint64_t length);
    void probeUntriedFromTheEnd(std::vector<Piece> &pieces);
    void trimFailedBlocks(std::vector<Piece> &pieces);
    void scrape(std::vector<Piece> &pieces);
    void note(uint64_t offset, uint64_t length);

    ReadFn read_;
    ReadIntoFn readInto_;
    DiskReadBuffer *target_ = nullptr; // the buffer of the span being read, when it is one
    uint8_t *span_ = nullptr;          // its bytes
    CarefulReadPolicy policy_;
    uint64_t spanOffset_ = 0;
    // The skip step carried into the next span when this one ended inside a bad area.
    uint64_t carriedSkip_ = 0;
    uint64_t carriedAt_ = UINT64_MAX;
    bool startsAfterGood_ = true; // the span does not go on from a bad area
    int scrapeLeft_;
    int failedReads_ = 0;
    int reads_ = 0;
    std::vector<UnreadableDiskRange> unreadable_;
    std::vector<UnreadableDiskRange> lastSpan_;
};
