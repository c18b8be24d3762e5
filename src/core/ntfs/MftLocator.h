#pragma once
// Finding the $MFT of a volume whose boot sector or $MFT record 0 is damaged, and two small
// readers used by the lost-partition search.
#include <cstdint>

struct Recovery;

// Usual $MFT position of a volume, sectors after the partition start (with 8 sectors per cluster).
constexpr uint64_t kUsualMftOffset = 6291456;

// Locates the $MFT that should start at `mftSector` and fills `mftRuns`; empties `volumeRunSets`
// first. A quick probe measures a contiguous $MFT at `mftSector` (it also records a VolumeRunSet
// with `sectorsPerCluster`, so trees stay readable after the disk is re-opened); failing that,
// 64559 probes 99 sectors apart from the partition start look for records of a $MFT or of its
// mirror, and the run list of record 0 is decoded. Returns the partition start, corrected when
// the search derived another one; `mftRuns` is left unchanged when nothing is found.
uint64_t LocateMftRuns(Recovery &r, uint64_t partitionStart, uint64_t mftSector, int64_t sectorsPerCluster = 8);

// First cluster number of the $DATA of the record at `recordSector` (its first run's signed
// offset); 0 when the record fails the full check, has no $DATA or an unsupported first header.
int64_t FirstDataLcn(Recovery &r, uint64_t recordSector);

// Volume size in sectors from $Bitmap (record 6, 12 sectors after `mftSector`), assuming
// 8 sectors per cluster: its real size x 64. 0 when the record is not a sound record 6.
uint64_t BitmapVolumeSectors(Recovery &r, uint64_t mftSector);
