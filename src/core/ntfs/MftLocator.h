#pragma once
// Finding the $MFT of a volume whose boot sector or $MFT record 0 is damaged, and two small
// readers used by the lost-partition search. Everything reads through a VolumeReader and returns
// values; registering what was found is the caller's.
#include "ntfs/Volume.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Usual $MFT position of a volume, sectors after the partition start (with 8 sectors per cluster).
constexpr uint64_t kUsualMftOffset = 6291456;
// Probes of the $MFT search (one every 99 sectors from the partition start).
constexpr int kMftSearchProbes = 64559;

// The $MFT runs described by the $DATA of the record of `recordBytes` at `recordSector` (see
// decodeMftRuns; cut at `recordLimit` records). None when the record fails the full check or has
// no $DATA.
std::optional<std::vector<MftRun>> mftRunsOfRecord(VolumeReader &reader, uint64_t partitionStart, uint64_t recordSector,
                                                   int64_t sectorsPerCluster, uint64_t recordLimit,
                                                   uint32_t recordBytes = kMftRecordSize);

// Where a $MFT was found: the volume's start (corrected when the search derived another one),
// the runs with the start and sectors per cluster they were decoded with (a search restarted at a
// corrected start may settle on yet another start for them), empty when nothing was found.
struct MftLocation {
    bool found = false; // a contiguous $MFT measured, or a record 0 decoded
    uint64_t partitionStart = 0;
    uint64_t runsStart = 0;
    int64_t sectorsPerCluster = 0;
    std::vector<MftRun> runs;
};

// Progress of the $MFT search: 0 as it begins, then each search probe (1 .. kMftSearchProbes) done.
using MftSearchProgress = std::function<void(int probe)>;

// Locates the $MFT that should start at `mftSector`. A quick probe measures a contiguous $MFT of
// `recordBytes` records there (one run of `sectorsPerCluster`); failing that, probes 99 sectors apart from the partition start
// look for records of a $MFT or of its mirror, and the run list of record 0 is decoded (8 sectors
// per cluster, runs cut at `recordLimit` records). A search that finds nothing gives no runs.
MftLocation locateMft(VolumeReader &reader, uint64_t partitionStart, uint64_t mftSector, int64_t sectorsPerCluster,
                      uint64_t recordLimit, const MftSearchProgress &progress, uint32_t recordBytes = kMftRecordSize);

// First cluster number of the $DATA of the record at `recordSector` (its first run's signed
// offset); 0 when the record fails the full check, has no $DATA or an unsupported first header.
int64_t FirstDataLcn(VolumeReader &reader, uint64_t recordSector);

// Volume size in sectors from $Bitmap (record 6, 12 sectors after `mftSector`), assuming
// 8 sectors per cluster: its real size x 64. 0 when the record is not a sound record 6.
uint64_t BitmapVolumeSectors(VolumeReader &reader, uint64_t mftSector);
