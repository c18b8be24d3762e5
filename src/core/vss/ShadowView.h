#pragma once
// The open disk as it was when a shadow copy was made: the bytes of one partition come from the
// copy, every other byte from the disk. The copy's library reads the disk through the handle of
// each read, so the view follows the disk when it is closed and opened again.
#include "vss/ShadowVolume.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class PlatformServices;

class ShadowView {
public:
    // Copy `number` of the partition at `startSector` (`volumeBytes` long) of disk `disk`, read
    // through the disk open as `handle`; null with `error` when the copy cannot be read.
    static std::shared_ptr<ShadowView> open(PlatformServices &platform, int handle, int disk, uint64_t startSector,
                                            uint64_t volumeBytes, int number, QString &error);

    // Exactly `length` bytes at disk byte `offset` of the disk open as `handle`.
    bool read(int handle, uint64_t offset, void *buffer, size_t length);

    int disk() const { return disk_; }
    int number() const { return number_; }
    // The handle of the disk the view stands for; reads through another handle see the disk.
    std::atomic<int> boundHandle{-1};

private:
    ShadowView(PlatformServices &platform, int disk, uint64_t start, uint64_t bytes, int number);
    bool readVolume(uint64_t offset, void *buffer, size_t length);

    PlatformServices &platform_;
    int disk_;
    uint64_t start_; // disk byte offset of the volume
    uint64_t bytes_;
    int number_;
    int handle_ = -1; // the handle the current read goes through
    std::unique_ptr<ShadowCopySource> copy_;
    std::mutex mutex_;
};

// Reads the disk open as `handle`, through `view` when it is bound to that handle.
bool readThroughView(PlatformServices &platform, ShadowView *view, int handle, uint64_t offset, void *buffer,
                     size_t length);
