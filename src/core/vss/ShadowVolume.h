#pragma once
// The shadow copies of one NTFS volume, read through libvshadow. The library reads the volume's
// bytes only through the function it is given (our disk reader at the partition's offset): the
// disk is never opened a second time. Copies are numbered from 1, oldest first.
#include "platform/DiskSource.h"
#include "vss/ShadowCopyList.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Reads exactly `length` bytes at byte `offset` of the volume; false when it cannot.
using VolumeReadFn = std::function<bool(uint64_t offset, void *buffer, size_t length)>;

class ShadowVolume {
public:
    // Opens the shadow copies of the volume of `volumeBytes` bytes that `read` reads.
    static std::unique_ptr<ShadowVolume> open(VolumeReadFn read, uint64_t volumeBytes, QString &error);
    ~ShadowVolume();
    ShadowVolume(const ShadowVolume &) = delete;
    ShadowVolume &operator=(const ShadowVolume &) = delete;

    // The copies, oldest first; each one is probed (its first sector read), so a copy whose
    // store cannot be read carries its error.
    std::vector<ShadowCopyInfo> copies();
    // Exactly `length` bytes at byte `offset` of copy `number`'s volume; false (and `error`
    // set when given) when they cannot be read.
    bool read(int number, uint64_t offset, void *buffer, size_t length, QString *error = nullptr);
    uint64_t volumeBytes(int number);

    struct Library;

private:
    ShadowVolume() = default;
    std::unique_ptr<Library> lib_;
    std::vector<int> storeOfCopy_; // library store index of copy n at n - 1
    std::mutex mutex_;             // the library and its reader serve one read at a time
};

// Lists the shadow copies of a volume: no header, no copies; a header that is damaged or of an
// unknown version, or stores the library refuses, give `error`.
ShadowCopyList listShadowCopies(const VolumeReadFn &read, uint64_t volumeBytes);

// One copy's volume as a read-only source of bytes (volume offsets).
class ShadowCopySource final : public DiskSource {
public:
    ShadowCopySource(std::shared_ptr<ShadowVolume> volume, int number);
    bool readAt(uint64_t offset, void *buffer, size_t length) override;
    uint64_t size() override { return size_; }
    int number() const { return number_; }

private:
    std::shared_ptr<ShadowVolume> volume_;
    int number_;
    uint64_t size_;
};

// Opens copy `number` of the volume `read` reads; null with `error` when it cannot be read.
std::unique_ptr<ShadowCopySource> openShadowCopy(VolumeReadFn read, uint64_t volumeBytes, int number, QString &error);
