#pragma once
// The first pass of imaging: what recovery needs to see the files, found with the engine's own
// decoders reading through the imaging (so every byte they look at is rescued on the way).
#include <cstddef>
#include <cstdint>

class MetadataRescue {
public:
    virtual ~MetadataRescue() = default;
    // Bytes of the source, read from the disk when not tried yet (and kept in the image), from the
    // image when finished; false when they are not all finished after that.
    virtual bool read(uint64_t offset, void *buffer, size_t length) = 0;
    // Rescues the extent (what is not tried yet).
    virtual void rescue(uint64_t offset, uint64_t length) = 0;
    virtual bool stopped() const = 0;
    virtual uint64_t size() const = 0;
};

// Partition tables (and a GPT's backup), then for every volume its boot sectors and their
// backups; NTFS: the $MFT, $MFTMirr, the folders' index allocations, $Bitmap; FAT and exFAT: the
// FATs, the fixed root folder and every folder's clusters. `wholeDisk`: the source is a disk with
// a partition table, else one volume.
void rescueMetadata(MetadataRescue &rescue, bool wholeDisk);
