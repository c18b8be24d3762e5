#pragma once
// The NTFS volume value for a volume of the open disk, read through the shared state's handle.
#include "ntfs/Volume.h"

#include <cstdint>
#include <vector>

class RecordAttributes;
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

// Logs each extension record of `base` that could not be used, with its disk byte offset.
void noteExtensionFailures(Recovery &r, const RecordAttributes &attrs, uint32_t base);

// Keeps the unreadable index blocks of folder `folder` in `unreadableIndexBlocks` and logs them
// with the number of its children the $MFT's records gave instead.
void noteUnreadableIndexBlocks(Recovery &r, uint32_t folder, const std::vector<uint64_t> &offsets, int foundInMft);
