#include "state/MftRecordReads.h"

#include "session/RawReader.h"
#include "state/Recovery.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kBlockSectors = 128; // 64 KiB
constexpr int kCachedBlocks = 4;

// Blocks read during the active MftReadAhead scope.
struct ReadAheadCache {
    Recovery *r = nullptr;
    struct Block {
        uint64_t first = ~uint64_t(0);
        std::vector<uint8_t> bytes;
        uint64_t used = 0;
    };
    Block blocks[kCachedBlocks];
    uint64_t clock = 0;

    // Copies the `bytes` at `sector` from a cached or freshly read block; false when the
    // block cannot be read.
    bool read(uint64_t sector, uint8_t *out, uint32_t bytes)
    {
        const uint64_t first = sector - sector % kBlockSectors;
        if (sector + bytes / kSectorSize > first + kBlockSectors)
            return false; // a record across two blocks: read it on its own
        Block *hit = nullptr;
        Block *oldest = &blocks[0];
        for (Block &b : blocks) {
            if (b.first == first && !b.bytes.empty())
                hit = &b;
            if (b.used < oldest->used)
                oldest = &b;
        }
        if (!hit) {
            hit = oldest;
            hit->bytes.resize(kBlockSectors * kSectorSize);
            if (!readDiskBytes(*r, first * kSectorSize, hit->bytes.data(), hit->bytes.size())) {
                hit->first = ~uint64_t(0);
                hit->bytes.clear();
                return false;
            }
            hit->first = first;
        }
        hit->used = ++clock;
        std::memcpy(out, hit->bytes.data() + (sector - first) * kSectorSize, bytes);
        return true;
    }
};

ReadAheadCache *activeCache = nullptr;

} // namespace

bool readRecordBytes(Recovery &r, uint64_t sector, uint8_t *out, uint32_t bytes)
{
    if (activeCache && activeCache->r == &r && activeCache->read(sector, out, bytes))
        return true;
    return readDiskBytes(r, sector * kSectorSize, out, bytes);
}

uint32_t mftRecordBytes(const Recovery &r)
{
    return isSupportedRecordSize(r.mftRecordBytes) ? r.mftRecordBytes : uint32_t(kMftRecordSize);
}

bool mftRecordSector(const Recovery &r, uint32_t n, uint64_t &sector)
{
    const uint64_t recordSectors = mftRecordBytes(r) / kSectorSize;
    uint64_t before = 0;
    for (const MftRun &run : r.mftRuns) {
        const uint64_t count = run.recordCount > 0 ? uint64_t(run.recordCount) : 0;
        if (n < before + count) {
            sector = run.startSector + recordSectors * (n - before);
            return true;
        }
        before += count;
    }
    return false;
}

MftReadAhead::MftReadAhead(Recovery &r)
{
    if (activeCache)
        return;
    activeCache = new ReadAheadCache;
    activeCache->r = &r;
    owner_ = true;
}

MftReadAhead::~MftReadAhead()
{
    if (!owner_)
        return;
    delete activeCache;
    activeCache = nullptr;
}

bool readMftRecordAt(Recovery &r, uint64_t sector, MftRecordImage &out)
{
    out.sector = sector;
    out.size = mftRecordBytes(r);
    return readRecordBytes(r, sector, out.bytes.data(), out.size);
}

bool readMftRecord(Recovery &r, uint32_t n, MftRecordImage &out)
{
    if (!mftRecordSector(r, n, out.sector))
        return false;
    if (!readMftRecordAt(r, out.sector, out))
        return false;
    if (!passesFullCheckAs(out.view(), n))
        return false;
    applyUpdateSequence(out.bytes.data(), out.size, UpdateSequenceKind::MftRecord);
    return true;
}
