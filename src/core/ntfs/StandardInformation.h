#pragma once
// $STANDARD_INFORMATION (0x10): the times a file shows in Windows.
#include "util/ByteView.h"
#include "util/FileTimes.h"

// The modification (+0x08) and access (+0x18) times of the record's resident
// $STANDARD_INFORMATION; none known when the record has no usable one.
FileTimes standardInformationTimes(const ByteView &record);

// The record's $STANDARD_INFORMATION times as stored (FILETIME values); all 0 when it has no
// usable one.
struct StandardTimes {
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t accessed = 0;
};
StandardTimes readStandardTimes(const ByteView &record);
// The same from the $STANDARD_INFORMATION attribute at `pos` (none when negative).
StandardTimes standardTimesAt(const ByteView &record, int pos);
