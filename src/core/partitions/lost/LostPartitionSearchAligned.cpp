// Boot sectors at the usual partition boundaries: volumes whose primary boot sector is gone and
// whose backup boot sector lies far from any other volume are met by neither the backward
// windows nor the stride probes. Partitions start and end on 1 MiB boundaries (2048 sectors)
// or on cylinder boundaries (16065 sectors, the first one or a logical one a track later), so
// the sectors on either side of those boundaries are tested as backup and as primary boot
// sectors.
#include "partitions/lost/LostPartitionSearch.h"

#include "disk/RawReader.h"
#include "partitions/BootSector.h"
#include "partitions/lost/LostPartitionSearchCandidates.h"
#include "state/Recovery.h"

#include <algorithm>
#include <array>

namespace {
constexpr uint64_t kMiB = 2048;
constexpr uint64_t kCylinder = 16065;
constexpr uint64_t kTrack = 63;

// Positions of several arithmetic sequences below an end, each position once, from the highest
// down: probes far apart and descending do not set off the readahead of sequential reading.
class AlignedPositions {
public:
    explicit AlignedPositions(uint64_t end)
    {
        for (Sequence &s : sequences_) {
            s.valid = end > s.offset;
            s.head = s.valid ? s.offset + (end - 1 - s.offset) / s.step * s.step : 0;
        }
    }

    bool next(uint64_t &position)
    {
        const Sequence *highest = nullptr;
        for (const Sequence &s : sequences_)
            if (s.valid && (!highest || s.head > highest->head))
                highest = &s;
        if (!highest)
            return false;
        position = highest->head;
        for (Sequence &s : sequences_) {
            if (!s.valid || s.head != position)
                continue;
            if (s.head < s.offset + s.step)
                s.valid = false;
            else
                s.head -= s.step;
        }
        return true;
    }

private:
    struct Sequence {
        uint64_t offset;
        uint64_t step;
        uint64_t head = 0;
        bool valid = false;
    };

    std::array<Sequence, 5> sequences_{{
        {kMiB - 1, kMiB},           // last sector before a 1 MiB boundary
        {kMiB, kMiB},               // first sector of a 1 MiB boundary
        {kCylinder - 1, kCylinder}, // last sector of a cylinder
        {kCylinder, kCylinder},     // first sector of a cylinder
        {kTrack, kCylinder},        // a track into a cylinder
    }};
};

uint64_t alignedPositionCount(uint64_t end)
{
    return end / kMiB * 2 + end / kCylinder * 3;
}

// A boot sector at s read as the backup of a volume, then as the primary of one.
void tryBootSector(Recovery &r, uint64_t s, const uint8_t *sector)
{
    const NtfsBootFields boot = readNtfsBootFields(sector, true);
    uint64_t start = 0;
    if (sectorBelow(s, boot.totalSectors, start) && acceptCandidate(r, start, start + boot.mftOffset())) {
        registerVolume(r, start, start + boot.mftOffset(), boot.sectorsPerCluster);
        return;
    }
    if (acceptCandidate(r, s, s + boot.mftOffset()))
        registerVolume(r, s, s + boot.mftOffset(), boot.sectorsPerCluster);
}
} // namespace

void probeAlignedBootSectors(Recovery &r, uint64_t readableEnd)
{
    r.ui.range(0, lost_search::progressValue(alignedPositionCount(readableEnd)));
    r.ui.advance(0);
    AlignedPositions positions(readableEnd);
    uint64_t s = 0;
    uint64_t count = 0;
    ProgressTicker tick(r.ui, 1000, 999);
    while (positions.next(s)) {
        uint8_t sector[512];
        if (ReadDisk512(r, s * 512, sector) && isNtfsBootSector(sector))
            tryBootSector(r, s, sector);
        ++count;
        tick.at(count, lost_search::progressValue(count));
    }
}
