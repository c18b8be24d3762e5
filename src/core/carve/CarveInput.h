#pragma once
// Sequential, block-cached reads of the carved disk for the scan and the format walkers.
#include "util/ByteView.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CarveInput {
public:
    // Reads exactly `length` bytes at disk byte offset `offset`; false when that fails.
    using ReadFn = std::function<bool(uint64_t offset, void *buffer, size_t length)>;

    // Bytes held by a view: a slice of a cached block or a copy across blocks.
    class Bytes {
    public:
        // The view lives as long as this object: no view of a temporary.
        ByteView view() const & { return view_; }
        ByteView view() const && = delete;
        const uint8_t *data() const { return view_.data(); }
        size_t size() const { return view_.size(); }
    private:
        friend class CarveInput;
        std::shared_ptr<const void> keep_; // the block or copy the view points into
        ByteView view_;
    };

    static constexpr size_t kDefaultBlock = size_t(8) << 20;

    CarveInput(ReadFn read, uint64_t end, size_t blockSize = kDefaultBlock);

    uint64_t end() const { return end_; }
    size_t blockSize() const { return blockSize_; }

    // Bytes [offset, offset + length) clipped to the end of the input (shorter then).
    Bytes bytes(uint64_t offset, size_t length);
    // The rest of the cached block holding `offset` (at most `length` bytes): no copy.
    Bytes blockBytes(uint64_t offset, size_t length);
    // First offset in [from, limit) where `pattern` starts; UINT64_MAX when there is none.
    uint64_t find(uint64_t from, uint64_t limit, const void *pattern, size_t n);
    // True when some byte of [offset, offset + length) could not be read.
    bool touchesUnreadable(uint64_t offset, uint64_t length) const;
    uint64_t unreadableBytes() const { return unreadableBytes_; }

    // Work accounting while one candidate is measured: each read costs its length plus a fixed
    // charge per call. Once `budget` is spent, or once `keepGoing` (asked about every
    // kPollEvery units) says no, every read gives no bytes, so any walker comes to its end.
    enum class MeasureEnd { Done, OverBudget, Stopped };
    static constexpr uint64_t kPollEvery = uint64_t(32) << 20;
    void beginMeasure(uint64_t budget, std::function<bool()> keepGoing);
    MeasureEnd endMeasure();
    // Work units the current (or last) measure has taken.
    uint64_t measureSpent() const { return measure_.budget - measure_.left; }
    // Work done on bytes already read (inflating, checksums over a copy), charged like reading;
    // false once the measure is cut off.
    bool spend(uint64_t units);

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes; // not zero-filled: every byte is read or zeroed on failure
        size_t size = 0;
    };
    struct Block {
        uint64_t index = 0;
        std::shared_ptr<Buffer> data;
        uint64_t lastUse = 0;
    };
    const Block &block(uint64_t index);
    void readBlock(uint64_t offset, uint8_t *out, size_t size);
    bool charge(uint64_t length);

    ReadFn read_;
    uint64_t end_;
    size_t blockSize_;
    std::vector<Block> cache_;
    uint64_t useClock_ = 0;
    std::vector<std::pair<uint64_t, uint64_t>> unreadable_; // [begin, end), in reading order
    uint64_t unreadableBytes_ = 0;

    struct Measure {
        bool active = false;
        uint64_t budget = 0;
        uint64_t left = 0;      // work units left of the budget
        uint64_t untilPoll = 0; // units until keepGoing is asked again
        MeasureEnd end = MeasureEnd::Done;
        std::function<bool()> keepGoing;
    } measure_;
};
