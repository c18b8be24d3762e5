#pragma once
// The one walk over the attributes of an MFT record, and its named limits.
#include "util/ByteView.h"

#include <cstdint>
#include <initializer_list>

// Limits of one attribute walk. The walk steps by attribute lengths from its start; it ends at
// the end marker 0xFFFFFFFF, a zero length, a position past `maxPosition`, a header outside the
// record, or after `maxSteps` steps.
struct CursorLimits {
    int maxPosition = 1023;
    int maxSteps = 1 << 20;
    bool examineStart = false;   // whether the start attribute itself is visited
    bool lowTypeBits = false;  // types compared, and the end marker recognised, by their low 16 bits
};

// The walks whose limits differ. Each is the rule one job has always used; the table test of the
// cursor pins them.
namespace cursor {
// Directory walk and copy: positions up to 1000.
constexpr CursorLimits kWalker{1000, 1 << 20, false, false};
// Any attribute of a record, the first one included.
constexpr CursorLimits kWholeRecord{1023, 1 << 20, true, false};
// Item builder: the attribute list or name within the first five steps.
constexpr CursorLimits kItemEarly{1023, 5, false, false};
// Item builder: a file's size from the $DATA within nine steps.
constexpr CursorLimits kItemSize{1023, 9, false, false};
// Extraction and the reformatted root: the first attribute and the nine after it.
constexpr CursorLimits kFirstTen{1023, 9, true, false};
// Index attributes of an extension record, and the first run of a $DATA (lost search): the
// first attribute and the ten after it.
constexpr CursorLimits kExtension{1023, 10, true, false};
// Deleted scan: the listed record's name among the first attribute and the five after it.
constexpr CursorLimits kListedName{1023, 5, true, false};
// Deleted scan: an attribute list after the first attribute, positions up to 999.
constexpr CursorLimits kDeletedList{999, 1 << 20, false, false};
// Deleted scan: the name and the size by the low 16 bits of the type.
constexpr CursorLimits kDeletedName{1023, 1 << 20, true, true};
// Recycle-bin information file: its resident data, positions up to 1019.
constexpr CursorLimits kRecycleData{1019, 1 << 20, false, false};
// The $MFT's own $DATA: types by their low 16 bits, positions up to 1020.
constexpr CursorLimits kMftData{1020, 1 << 20, true, true};
// Size computation: types by their low 16 bits, the first attribute included; for a folder's
// own attributes positions up to 0x3F1.
constexpr CursorLimits kSizeLow16{1023, 256, true, true};
constexpr CursorLimits kSizeLow16Folder{0x3F1, 256, true, true};
// $Bitmap of a lost volume: one 512-byte sector, whole headers of 8 bytes.
constexpr CursorLimits kBitmapSector{504, 512, true, false};
} // namespace cursor

// The limits above are written for 1024-byte records; in a larger record (up to 4096 bytes) the
// position limit moves by the bytes it has beyond 1024. Smaller views keep them as they are.
inline CursorLimits limitsForRecord(CursorLimits limits, size_t recordBytes)
{
    if (recordBytes > 1024 && recordBytes <= 4096)
        limits.maxPosition += int(recordBytes - 1024);
    return limits;
}

class AttributeCursor {
public:
    // A walk from the attribute at `start` (the record's first attribute when negative).
    explicit AttributeCursor(const ByteView &rec, const CursorLimits &limits = {}, int start = -1);

    // Moves to the next attribute the limits allow; false when the walk has ended.
    bool next();
    // Moves to the next attribute whose type is one of `types`; false when there is none.
    bool nextOf(std::initializer_list<uint32_t> types);

    // True when the walk ended at an end marker or a zero length (not at a limit).
    bool endedAtMarker() const { return endedAtMarker_; }

    int position() const { return pos_; }
    uint32_t type() const { return type_; }
    uint32_t length() const { return length_; }

private:
    void load(); // type and length of the attribute at pos_
    bool typeIn(std::initializer_list<uint32_t> types) const;

    ByteView rec_;
    CursorLimits limits_;
    int pos_ = -1;
    uint32_t type_ = 0;
    uint32_t length_ = 0;
    int steps_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool endedAtMarker_ = false;
};

inline AttributeCursor::AttributeCursor(const ByteView &rec, const CursorLimits &limits, int start)
    : rec_(rec), limits_(limitsForRecord(limits, rec.size())), pos_(start < 0 ? int(rec.u16(0x14)) : start)
{
    if (pos_ < 0 || pos_ > limits_.maxPosition || !rec_.has(size_t(pos_), 4))
        ended_ = true;
    else
        load();
}

inline void AttributeCursor::load()
{
    type_ = rec_.u32(size_t(pos_));
    if (limits_.lowTypeBits)
        type_ &= 0xFFFF;
    length_ = rec_.u32(size_t(pos_) + 4);
}

inline bool AttributeCursor::typeIn(std::initializer_list<uint32_t> types) const
{
    for (uint32_t wanted : types)
        if (type_ == wanted)
            return true;
    return false;
}

inline bool AttributeCursor::next()
{
    if (ended_)
        return false;
    if (!started_) {
        started_ = true;
        if (limits_.examineStart)
            return true;
    }
    const uint32_t end = limits_.lowTypeBits ? 0xFFFF : 0xFFFFFFFFu;
    if (type_ == end || length_ == 0) {
        ended_ = true;
        endedAtMarker_ = true;
        return false;
    }
    if (steps_ >= limits_.maxSteps) {
        ended_ = true;
        return false;
    }
    ++steps_;
    const int64_t next = int64_t(pos_) + length_;
    if (next > limits_.maxPosition || !rec_.has(size_t(next), 4)) {
        ended_ = true;
        return false;
    }
    pos_ = int(next);
    load();
    return true;
}

inline bool AttributeCursor::nextOf(std::initializer_list<uint32_t> types)
{
    while (next())
        if (typeIn(types))
            return true;
    return false;
}

// Position of the first attribute of one of `types` the walk meets, or -1.
inline int findWithCursor(const ByteView &rec, std::initializer_list<uint32_t> types, const CursorLimits &limits,
                          int start = -1)
{
    AttributeCursor c(rec, limits, start);
    return c.nextOf(types) ? c.position() : -1;
}
