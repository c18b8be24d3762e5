/*
 * Converts NTFS tick counts into Unix-epoch FileTime values.
 */
#include "util/FileTimes.h"

namespace {
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
} // namespace

FileTime fileTimeFromNtfs(uint64_t ticks)
{
    FileTime t;
    if (ticks == 0)
        return t;
    // Example: 116444736000000000 ticks gives 0 seconds; earlier times give negative seconds.
    t.seconds = int64_t(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    t.nanoseconds = uint32_t(ticks % kTicksPerSecond) * 100;
    t.known = true;
    return t;
}
