#include "partitions/lost/LostPartitionSearchCandidates.h"

#include "disk/RawReader.h"
#include "state/Recovery.h"
#include "util/ByteView.h"

NtfsBootFields readNtfsBootFields(const uint8_t *sector, bool total48)
{
    ByteView b(sector, 512);
    NtfsBootFields f;
    f.sectorsPerCluster = b.u8(13);
    f.totalSectors = total48 ? b.uintN(40, 6) : b.u64(40);
    f.mftCluster = b.u32(48);
    return f;
}

bool isFileRecordSector(const uint8_t *sector)
{
    ByteView b(sector, 512);
    return b.equals(0, "FILE", 4) && b.u8(510) == b.u8(48) && b.u8(511) == b.u8(49);
}

uint32_t fileRecordNumber(const uint8_t *sector) { return ByteView(sector, 512).u32(44); }

bool isFileRecordNumbered(const uint8_t *sector, uint32_t number)
{
    return isFileRecordSector(sector) && fileRecordNumber(sector) == number;
}

bool sectorHoldsRecord(Recovery &r, uint64_t sector, uint32_t number)
{
    uint8_t buffer[512];
    if (sector > UINT64_MAX / 512 || !ReadDisk512(r, sector * 512, buffer))
        return false;
    return isFileRecordNumbered(buffer, number);
}

bool isMftRecordZero(Recovery &r, uint64_t mftSector) { return sectorHoldsRecord(r, mftSector, 0); }

bool acceptCandidate(Recovery &r, uint64_t partitionStart, uint64_t mftSector)
{
    for (const PartitionEntry &known : r.knownPartitions)
        if (known.startSector == partitionStart)
            return false;
    for (const VolumeRunSet &found : r.volumeRunSets)
        if (found.partitionStart == partitionStart)
            return false;
    return isMftRecordZero(r, mftSector);
}
