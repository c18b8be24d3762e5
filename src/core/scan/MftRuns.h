#pragma once
// The $MFT runs of the volume being scanned, found through the NTFS locator and kept in the shared
// state (`mftRuns`, one VolumeRunSet per volume found).
#include <cstdint>

struct Recovery;

// Appends the $MFT runs decoded from the $DATA of the record at `recordSector` to `mftRuns` (cut
// at the records the disk has room for) and one VolumeRunSet {partitionStart, spc, mftRuns} to
// `volumeRunSets`. A record failing the full check or without $DATA adds nothing.
void DecodeDataRuns(Recovery &r, uint64_t partitionStart, uint64_t recordSector, int32_t sectorsPerCluster);

// Locates the $MFT that should start at `mftSector` (see locateMft) and keeps what it finds as
// DecodeDataRuns does; empties `volumeRunSets` first. Returns the partition start, corrected when
// the search derived another one; `mftRuns` is left unchanged when nothing is found.
uint64_t LocateMftRuns(Recovery &r, uint64_t partitionStart, uint64_t mftSector, int64_t sectorsPerCluster = 8);
