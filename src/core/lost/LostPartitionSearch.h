#pragma once
// Search of a whole disk for NTFS volumes its partition table no longer describes. Two passes,
// run one after the other: the free-space pass looks into the large gaps between the listed
// partitions, the whole-disk pass beyond the geometric end, backward from the last volume and
// at a fixed stride over the whole disk. Volumes found are appended to `volumeRunSets`.
#include <QList>
#include <climits>
#include <cstdint>

struct PartitionEntry;
struct Recovery;

namespace lost_search {
// Smallest gap worth searching, and the distance below which a search stops (about 5 GiB).
constexpr uint64_t kSmallestGap = 0x9FFFFF;

// A progress value for the 32-bit progress bar.
inline int progressValue(uint64_t value) { return value > uint64_t(INT_MAX) ? INT_MAX : int(value); }
} // namespace lost_search

// One gap between listed partitions, both ends inclusive.
struct FreeRange {
    uint64_t firstSector = 0;
    uint64_t lastSector = 0;
};

// The gaps of more than kSmallestGap sectors around `known` (sorted by start) on a disk of
// `diskSectors` sectors. Overlapping or nested partitions leave no gap between them.
QList<FreeRange> freeRanges(const QList<PartitionEntry> &known, uint64_t diskSectors);

// Free-space pass over disk d (open as `hDevice`): fills `knownPartitions`, appends to `volumeRunSets`.
void searchFreeSpace(Recovery &r, int disk);
// Whole-disk pass over disk d; runs after searchFreeSpace and skips what that one found.
void searchWholeDisk(Recovery &r, int disk);
// Reads the boundary probe may make on a disk that gets `strideProbes` step-4 probes.
uint64_t boundaryReadBudget(uint64_t strideProbes);
// Reads the boundary probe makes below `readableEnd` within `budget`.
uint64_t boundaryReadCount(uint64_t readableEnd, uint64_t budget);
// Tests the sectors on either side of the 1 MiB and cylinder boundaries below `readableEnd` as
// backup and as primary NTFS boot sectors, as many boundaries as `budget` reads allow (the last
// part of the whole-disk pass).
void probeAlignedBootSectors(Recovery &r, uint64_t readableEnd, uint64_t budget);
// Searches backward from volume start P and forward from P + L for further volumes.
void searchNeighbourhood(Recovery &r, int disk, uint64_t volumeStart, uint64_t volumeSectors);
