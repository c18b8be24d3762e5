#pragma once
// Run lists of non-resident attributes, decoded into values: the runs of a file's data, the runs
// of a volume's $MFT, and an attribute's runs merged across its extents.
#include "util/ByteView.h"

#include <cstdint>
#include <vector>

// One decoded run: absolute cluster number (LCN) and length in clusters.
struct DataRun {
    int64_t lcn = 0;
    uint64_t length = 0;
    bool sparse = false; // no offset field: a hole of `length` clusters, `lcn` unchanged
};

// One run of a volume's $MFT.
struct MftRun {
    uint64_t startSector = 0; // absolute sector of the run's first cluster
    int32_t recordCount = 0;  // records in the run (1 KiB, or the volume's record size)
};

// One run of a file's data.
struct FileRun {
    uint64_t startSector = 0; // absolute sector of the run's first cluster
    int32_t clusterCount = 0;
    bool sparse = false;      // a hole: reads as zeros, occupies no sectors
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

// Absolute first sector of a run: partitionStart + spc x LCN (64-bit arithmetic).
uint64_t runFirstSector(uint64_t partitionStart, int64_t sectorsPerCluster, int64_t lcn);

// Position of the $DATA whose runs are decoded (types by their low 16 bits, the first attribute
// included, positions up to 1020); -1 when there is none.
int dataAttributeForRuns(const ByteView &rec);

// A file's data runs from the run list at `offset`: sparse runs kept (start sector 0) and the
// list going on after them.
std::vector<FileRun> decodeFileRuns(const ByteView &view, size_t offset, uint64_t partitionStart,
                                    int64_t sectorsPerCluster);

// The $MFT's runs from the run list at `offset`: {first sector, spc x length x 512 / recordBytes
// records}; a sparse run ends the list. Records past `recordLimit` are cut (the run holding the
// limit is shortened, later runs dropped); runs of no record are kept as they are.
std::vector<MftRun> decodeMftRuns(const ByteView &view, size_t offset, uint64_t partitionStart,
                                  int64_t sectorsPerCluster, uint64_t recordLimit, uint32_t recordBytes = 1024);

// The run list of one extent of an attribute: the record holding it names its first VCN.
struct RunExtent {
    uint64_t firstVcn = 0;
    std::vector<DataRun> runs;
};
// An attribute's runs across its extents, in VCN order: a gap between extents becomes a sparse
// run, an extent starting inside what earlier extents cover is left out.
std::vector<DataRun> mergeExtentsByVcn(std::vector<RunExtent> extents);
