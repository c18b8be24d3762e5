// Boot sectors at the usual partition boundaries: volumes whose primary boot sector is gone and
// whose backup boot sector lies far from any other volume are met by neither the backward
// windows nor the stride probes. Partitions start and end on 1 MiB boundaries (2048 sectors)
// or on cylinder boundaries (16065 sectors, the first one or a logical one a track later), so
// the sectors on either side of those boundaries are tested as backup and as primary boot
// sectors. Each boundary is one read of the sector before it and the one at it.
//
// The reads stay within a budget: a disk with more boundaries than that gets its cylinder
// boundaries left out and its 1 MiB boundaries probed at the finest power-of-two multiple of
// 1 MiB that fits (a 2 TiB disk: every 16 MiB).
#include "lost/LostPartitionSearch.h"

#include "session/RawReader.h"
#include "partitions/BootSector.h"
#include "lost/LostPartitionSearchCandidates.h"
#include "lost/LostSearchProgress.h"
#include "state/Recovery.h"

#include <algorithm>
#include <array>

namespace {
constexpr uint64_t kMiB = 2048;
constexpr uint64_t kCylinder = 16065;
constexpr uint64_t kTrack = 63;
// Reads the boundary probe may always make: every boundary of a disk up to about 50 GiB.
constexpr uint64_t kSmallestBudget = 65536;
// A partition boundary is read as the sector before it and the sector at it.
constexpr uint32_t kBoundarySectors = 2;

// Which boundaries are probed.
struct BoundaryPlan {
    uint64_t mibStep = kMiB; // 1 MiB boundaries, every mibStep sectors
    bool cylinders = true;   // cylinder boundaries and the track after them
};

// Reads of the sequence offset + k x step (k >= 0) below `end`.
uint64_t sequenceCount(uint64_t end, uint64_t offset, uint64_t step)
{
    return end > offset ? (end - 1 - offset) / step + 1 : 0;
}

uint64_t planReads(uint64_t end, const BoundaryPlan &plan)
{
    uint64_t reads = sequenceCount(end, plan.mibStep - 1, plan.mibStep);
    if (plan.cylinders)
        reads += sequenceCount(end, kCylinder - 1, kCylinder) + sequenceCount(end, kTrack, kCylinder);
    return reads;
}

BoundaryPlan boundaryPlan(uint64_t end, uint64_t budget)
{
    BoundaryPlan plan;
    if (planReads(end, plan) <= budget)
        return plan;
    plan.cylinders = false;
    while (planReads(end, plan) > budget && plan.mibStep < (uint64_t(1) << 40))
        plan.mibStep *= 2;
    return plan;
}

// Reads at several arithmetic sequences below an end, each start once, from the highest down:
// probes far apart and descending do not set off the readahead of sequential reading.
class BoundaryReads {
public:
    BoundaryReads(uint64_t end, const BoundaryPlan &plan)
        : sequences_{{
              {plan.mibStep - 1, plan.mibStep, kBoundarySectors, true}, // a 1 MiB boundary
              {kCylinder - 1, kCylinder, kBoundarySectors, plan.cylinders}, // a cylinder boundary
              {kTrack, kCylinder, 1, plan.cylinders},                    // a track into a cylinder
          }}
    {
        for (Sequence &s : sequences_) {
            s.valid = s.valid && end > s.offset;
            s.head = s.valid ? s.offset + (end - 1 - s.offset) / s.step * s.step : 0;
        }
    }

    // The next read: its first sector and its sector count.
    bool next(uint64_t &first, uint32_t &sectors)
    {
        const Sequence *highest = nullptr;
        for (const Sequence &s : sequences_)
            if (s.valid && (!highest || s.head > highest->head))
                highest = &s;
        if (!highest)
            return false;
        first = highest->head;
        sectors = 0;
        for (Sequence &s : sequences_) {
            if (!s.valid || s.head != first)
                continue;
            sectors = std::max(sectors, s.sectors);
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
        uint32_t sectors;
        bool valid;
        uint64_t head = 0;
    };
    std::array<Sequence, 3> sequences_;
};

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

uint64_t boundaryReadBudget(uint64_t strideProbes) { return std::max(kSmallestBudget, strideProbes / 2); }

uint64_t boundaryReadCount(uint64_t readableEnd, uint64_t budget)
{
    return planReads(readableEnd, boundaryPlan(readableEnd, budget));
}

void probeAlignedBootSectors(Recovery &r, uint64_t readableEnd, uint64_t budget)
{
    lost_search::enterPhase(lost_search::Phase::Boundaries);
    const BoundaryPlan plan = boundaryPlan(readableEnd, budget);
    r.ui.range(0, lost_search::progressValue(planReads(readableEnd, plan)));
    r.ui.advance(0);
    BoundaryReads reads(readableEnd, plan);
    uint64_t first = 0;
    uint32_t sectors = 0;
    uint64_t count = 0;
    ProgressTicker tick(r.ui, 1000, 999);
    uint8_t buffer[kBoundarySectors * 512];
    while (reads.next(first, sectors)) {
        sectors = uint32_t(std::min<uint64_t>(sectors, readableEnd - first));
        const bool whole = readDiskBytes(r, first * 512, buffer, size_t(sectors) * 512);
        for (uint32_t i = 0; i < sectors; ++i) {
            // After a failed read each sector on its own: one bad sector hides not its neighbour.
            const bool read = whole || (sectors > 1 && ReadDisk512(r, (first + i) * 512, buffer + i * 512));
            if (read && isNtfsBootSector(buffer + i * 512))
                tryBootSector(r, first + i, buffer + i * 512);
        }
        ++count;
        if (tick.at(count, lost_search::progressValue(count)) && lost_search::searchStopped(r))
            return;
    }
}
