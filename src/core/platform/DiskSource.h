#pragma once
// An open disk, read-only: a raw image file or block device, or a disk-image format read through
// its library. Every read asks for exactly N bytes at a byte offset of the disk the image holds.
#include "platform/PlatformServices.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

class DiskSource {
public:
    virtual ~DiskSource() = default;
    // Reads exactly `length` bytes at `offset`; false (buffer unspecified) when that fails.
    virtual bool readAt(uint64_t offset, void *buffer, size_t length) = 0;
    // Length in bytes of the disk; 0 when it cannot be told.
    virtual uint64_t size() = 0;
    // Logical sector size in bytes (a block device's); 0 when the source does not tell it.
    virtual uint32_t logicalSectorBytes() { return 0; }
    // An image made of a failing disk knows the areas it never read (see RescuedImage).
    virtual bool partlyRescued() { return false; }
    virtual bool rescued(uint64_t offset, uint64_t length) { (void)offset, (void)length; return true; }
};

// The result of opening a disk: the source, or why it did not open.
struct DiskOpen {
    std::unique_ptr<DiskSource> source;
    QString error;
    bool image = false; // a disk-image format was recognised (its error is worth a message)
    DiskProblem problem = DiskProblem::None;
};
