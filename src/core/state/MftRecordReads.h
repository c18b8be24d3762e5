#pragma once
// Records of the $MFT of the volume the shared state has open, read through its `mftRuns`.
#include "ntfs/MftRecord.h"

#include <cstdint>

struct Recovery;

// Bytes of one record of the scanned volume: `mftRecordBytes` when supported, else 1024.
uint32_t mftRecordBytes(const Recovery &r);

// Absolute first sector of record n through `mftRuns`; false when no run holds n.
bool mftRecordSector(const Recovery &r, uint32_t n, uint64_t &sector);

// While an MftReadAhead of `r` lives, readMftRecord reads the disk in 64 KiB blocks and serves
// the records of a block from memory (the children of a folder mostly lie side by side). A block
// that cannot be read falls back to the one-record read, so every result stays the same. Scopes
// nest: an inner one while another is active does nothing.
class MftReadAhead {
public:
    explicit MftReadAhead(Recovery &r);
    ~MftReadAhead();
    MftReadAhead(const MftReadAhead &) = delete;
    MftReadAhead &operator=(const MftReadAhead &) = delete;

private:
    bool owner_ = false;
};

// The raw record (update sequence not applied, nothing checked) at absolute `sector`; false when
// its bytes cannot be read.
bool readMftRecordAt(Recovery &r, uint64_t sector, MftRecordImage &out);

// Reads record n through `mftRuns`. True only when it was read and is sound ("FILE", number n,
// USN equal to the first sector's end); `out` then holds the image with its update sequence
// applied. Later runs are not tried when the run holding n gives no record.
bool readMftRecord(Recovery &r, uint32_t n, MftRecordImage &out);
