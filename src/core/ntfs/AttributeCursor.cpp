#include "ntfs/AttributeCursor.h"

#include "ntfs/MftRecord.h"

AttributeCursor::AttributeCursor(const ByteView &rec, const CursorLimits &limits, int start)
    : rec_(rec), limits_(limits), pos_(start < 0 ? int(firstAttributeOffset(rec)) : start)
{
    if (pos_ < 0 || pos_ > limits_.maxPosition || !rec_.has(size_t(pos_), 4))
        ended_ = true;
}

uint32_t AttributeCursor::type() const
{
    return limits_.lowTypeBits ? rec_.u16(size_t(pos_)) : rec_.u32(size_t(pos_));
}

uint32_t AttributeCursor::length() const { return rec_.u32(size_t(pos_) + 4); }

bool AttributeCursor::typeIn(std::initializer_list<uint32_t> types) const
{
    const uint32_t t = type();
    for (uint32_t wanted : types)
        if (t == wanted)
            return true;
    return false;
}

bool AttributeCursor::next()
{
    if (ended_)
        return false;
    if (!started_) {
        started_ = true;
        if (limits_.examineStart)
            return true;
    }
    const uint32_t end = limits_.lowTypeBits ? 0xFFFF : kAttributeEnd;
    if (type() == end || length() == 0) {
        ended_ = true;
        endedAtMarker_ = true;
        return false;
    }
    if (steps_ >= limits_.maxSteps) {
        ended_ = true;
        return false;
    }
    ++steps_;
    const int64_t next = int64_t(pos_) + length();
    if (next > limits_.maxPosition || !rec_.has(size_t(next), 4)) {
        ended_ = true;
        return false;
    }
    pos_ = int(next);
    return true;
}

bool AttributeCursor::nextOf(std::initializer_list<uint32_t> types)
{
    while (next())
        if (typeIn(types))
            return true;
    return false;
}

int findWithCursor(const ByteView &rec, std::initializer_list<uint32_t> types, const CursorLimits &limits, int start)
{
    AttributeCursor c(rec, limits, start);
    return c.nextOf(types) ? c.position() : -1;
}
