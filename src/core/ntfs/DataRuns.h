#pragma once
// Run lists of non-resident attributes, and their decoding into the $MFT runs or a file's runs.
#include "util/ByteView.h"

#include <cstdint>
#include <vector>

struct Recovery;

// One decoded run: absolute cluster number (LCN) and length in clusters.
struct DataRun {
    int64_t lcn = 0;
    uint64_t length = 0;
    bool sparse = false; // no offset field: a hole of `length` clusters, `lcn` unchanged
};

enum class SparseRuns {
    EndList,  // a sparse run ends the list (index and $MFT run lists)
    Keep,     // a sparse run is kept, marked, and the list goes on (file data)
};

// Decodes the run list at `offset` of `view`. Header byte: offset-field size F in the high four
// bits (1..4), length-field size L in the low four bits (1..4); any other header, the 0x00
// terminator or the end of the view ends the list. The offset is signed and relative to the
// previous run's LCN (the first run to cluster 0). With F = 0 the run is sparse (see SparseRuns).
std::vector<DataRun> decodeRunList(const ByteView &view, size_t offset, SparseRuns sparse = SparseRuns::EndList);

// Decodes the $DATA run list of the record at `recordSector`. In file mode (`copyMode` or
// `fileRunMode` set) `fileRuns` gets the runs (sparse runs marked, the list going on after
// them); otherwise the runs are appended to `mftRuns` as {first sector, spc x length / 2
// records} and one VolumeRunSet {partitionStart, spc, mftRuns} is appended to `volumeRunSets`.
// `fileRuns` is always emptied first. A record failing the full check decodes nothing.
void DecodeDataRuns(Recovery &r, uint64_t partitionStart, uint64_t recordSector, int32_t sectorsPerCluster);

// Absolute first sector of a run: partitionStart + spc x LCN (64-bit arithmetic).
uint64_t runFirstSector(uint64_t partitionStart, int64_t sectorsPerCluster, int64_t lcn);
