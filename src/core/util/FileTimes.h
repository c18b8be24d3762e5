#pragma once
// Modification and access times of a source file, as given to the copy of it.
#include <cstdint>

// One point in time since 1970-01-01 UTC; `known` is false when the source holds none.
struct FileTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    bool known = false;
};

struct FileTimes {
    FileTime modified;
    FileTime accessed;
    bool any() const { return modified.known || accessed.known; }
};

// An NTFS time: 100-nanosecond ticks since 1601-01-01 UTC; 0 means none.
FileTime fileTimeFromNtfs(uint64_t ticks);
