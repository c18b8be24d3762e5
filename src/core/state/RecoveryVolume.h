#pragma once
// The NTFS volume value for a volume of the open disk, read through the shared state's handle.
#include "ntfs/Volume.h"

struct Recovery;

// Reads through `hDevice` of the shared state.
class RecoveryVolumeReader : public VolumeReader {
public:
    explicit RecoveryVolumeReader(Recovery &r) : r_(r) {}
    bool read(uint64_t offset, void *buffer, size_t length) override;

private:
    Recovery &r_;
};

// The volume at `partitionStart` with `sectorsPerCluster` and the $MFT runs found so far; it
// reads through its own reader, so it stays put (no copies).
class RecoveryVolume {
public:
    RecoveryVolume(Recovery &r, uint64_t partitionStart, int sectorsPerCluster);
    RecoveryVolume(const RecoveryVolume &) = delete;
    RecoveryVolume &operator=(const RecoveryVolume &) = delete;

    const Volume &volume() const { return volume_; }
    operator const Volume &() const { return volume_; }

private:
    RecoveryVolumeReader reader_;
    Volume volume_;
};
