#pragma once
// Candidate tests of the lost-partition search: what a single sector says about a volume
// (NTFS boot sector fields, MFT record headers), and the checks that decide whether a
// candidate volume is taken.
#include <cstdint>

struct Recovery;

// Fields of an NTFS boot sector the search uses.
struct NtfsBootFields {
    uint32_t sectorsPerCluster = 0; // byte 13
    uint64_t totalSectors = 0;      // bytes 40..47 (or only 40..45)
    uint32_t mftCluster = 0;        // low 32 bits of bytes 48..55
    // Sector of the $MFT relative to the volume start.
    uint64_t mftOffset() const { return uint64_t(sectorsPerCluster) * mftCluster; }
};

// Reads the fields of an NTFS boot sector; `total48` keeps only the low 48 bits of the total.
NtfsBootFields readNtfsBootFields(const uint8_t *sector, bool total48);

// A sector that starts an MFT record: "FILE", a sound update sequence array named by the header
// (either record layout), and bytes 510..511 equal to its sequence number.
bool isFileRecordSector(const uint8_t *sector);
// The record number an MFT record's first sector carries at 44; false for a record of the older
// layout, which carries none.
bool carriedRecordNumber(const uint8_t *sector, uint32_t &number);
// A FILE record sector that can be record `number` (see isRecordNumbered).
bool isFileRecordNumbered(const uint8_t *sector, uint32_t number);

// `a - b` into `out` when it does not go below sector 0.
inline bool sectorBelow(uint64_t a, uint64_t b, uint64_t &out)
{
    if (b > a)
        return false;
    out = a - b;
    return true;
}

// Reads sector `sector` and tells whether it is a FILE record with record number `number`.
bool sectorHoldsRecord(Recovery &r, uint64_t sector, uint32_t number);
// Reads sector m and tells whether it holds record 0 of an $MFT.
bool isMftRecordZero(Recovery &r, uint64_t mftSector);
// False for a start already listed or already found; else isMftRecordZero of the MFT sector.
bool acceptCandidate(Recovery &r, uint64_t partitionStart, uint64_t mftSector);
// Decodes the $MFT runs of the volume into `mftRuns` and `volumeRunSets` and shows the count found.
void registerVolume(Recovery &r, uint64_t partitionStart, uint64_t mftSector, uint32_t sectorsPerCluster);
