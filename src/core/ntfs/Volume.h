#pragma once
// An NTFS volume as a value: where it lies, how it reads, its geometry and its $MFT's runs.
#include "ntfs/BootSector.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads bytes of the disk the volume lies on: exactly `length` bytes at byte `offset`, true
// only when it got them.
class VolumeReader {
public:
    virtual ~VolumeReader() = default;
    virtual bool read(uint64_t offset, void *buffer, size_t length) = 0;
};

enum class RecordStatus {
    Ok,
    NotRecord,   // no "FILE", another record number, or an update sequence that does not match
    Unreadable,  // the disk did not give the bytes
    OutsideMft,  // no run of the $MFT holds the record
};

// One record read through the volume; `diskOffset` is where it lies (0 when outside the $MFT).
struct RecordResult {
    RecordStatus status = RecordStatus::OutsideMft;
    uint64_t diskOffset = 0;
    MftRecordImage image; // update sequence applied when ok
    bool ok() const { return status == RecordStatus::Ok; }
};

struct Volume {
    VolumeReader *reader = nullptr;
    uint64_t partitionStart = 0; // 512-byte sectors from the start of the disk
    NtfsGeometry geometry;       // in 512-byte sectors: sectorsPerCluster counts 512-byte units
    std::vector<MftRun> mftRuns;

    int64_t sectorsPerCluster() const { return int64_t(geometry.sectorsPerCluster); }
    // Bytes of one MFT record: the geometry's when supported, else 1024.
    uint32_t recordBytes() const;
    // Byte offset on the disk of record n; false when no run holds it.
    bool recordOffset(uint32_t n, uint64_t &offset) const;
    RecordResult readRecord(uint32_t n) const;
    // Exactly `length` bytes at disk byte `offset`.
    bool readBytes(uint64_t offset, void *buffer, size_t length) const;
};

// A volume at `partitionStart` with the geometry of its boot sector and the given $MFT runs.
Volume volumeAt(VolumeReader &reader, uint64_t partitionStart, const NtfsGeometry &geometry,
                std::vector<MftRun> mftRuns);
