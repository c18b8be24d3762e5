#pragma once
// LZNT1, the compression of NTFS compressed $DATA: one compression unit (2^shift clusters, 16 by
// default) is stored either in full (uncompressed), as fewer clusters of 4096-byte chunks followed
// by sparse clusters (compressed), or not at all (all sparse: zeros).
#include "ntfs/DataRuns.h"
#include "util/ByteView.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lznt1 {

constexpr size_t kChunkSize = 4096;

struct UnitResult {
    bool ok = true;
    size_t damagedChunkOffset = 0; // offset in the stored bytes of the chunk that failed
};

// Decompresses the stored bytes of one compressed unit into `out` (`outSize` bytes, the unit's
// size). Each chunk gives the next 4096 bytes (a short one is padded with zeros); a zero header
// or the end of the stored bytes ends the data and the rest of the unit is zeros. A damaged chunk
// (length past the stored bytes, a back reference before the chunk, more than 4096 bytes) leaves
// the whole unit zeroed and `ok` false. Work is bounded by `in.size()` and `outSize`.
UnitResult decompressUnit(const ByteView &in, uint8_t *out, size_t outSize);

} // namespace lznt1

// A compressed non-resident $DATA attribute: its runs in VCN order (sparse runs marked) and sizes.
struct CompressedData {
    std::vector<DataRun> runs;
    uint64_t clusterSize = 4096;
    unsigned unitShift = 4;       // compression unit = 2^unitShift clusters (attribute header 0x22)
    uint64_t dataSize = 0;        // real size
    uint64_t initializedSize = 0; // bytes past it read as zeros
};

// A part of the file that could not be produced; written as zeros by whoever writes the file.
struct UnreadableRange {
    uint64_t fileOffset = 0;
    uint64_t length = 0;
    int64_t lcn = -1;           // first cluster of the failed read or of the damaged unit's data
    bool damagedChunk = false;  // the clusters were read but their chunks do not decompress
};

struct CompressedReadResult {
    uint64_t delivered = 0;        // bytes handed to the sink, in file order from offset 0
    uint64_t unreadableBytes = 0;  // of those, bytes that are zeros standing for what failed
    uint64_t undescribedBytes = 0; // bytes of the data size past the end of the runs (not handed on)
    std::vector<UnreadableRange> unreadable;
    bool stopped = false;          // the sink asked to stop
    bool complete() const { return !stopped && unreadableBytes == 0 && undescribedBytes == 0; }
};

// Reads `count` clusters from cluster `lcn` of the volume into `out`; false when they could not be read.
using ClusterReader = std::function<bool(int64_t lcn, uint64_t count, uint8_t *out)>;
// Takes the next `length` bytes of the file at `offset`; `data` null stands for `length` zeros of
// a sparse unit (a hole). False stops the read.
using DataSink = std::function<bool(uint64_t offset, const uint8_t *data, size_t length)>;

// Produces the file's bytes unit by unit (at most one unit in memory): stored units as read,
// compressed units decompressed, sparse units and bytes past the initialized size as zeros.
// Unreadable clusters and damaged units are zeros, counted and listed.
CompressedReadResult readCompressedData(const CompressedData &data, const ClusterReader &read,
                                        const DataSink &sink);
