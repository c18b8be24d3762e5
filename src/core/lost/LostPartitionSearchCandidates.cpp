#include "lost/LostPartitionSearchCandidates.h"

#include "ntfs/BootSector.h"
#include "ntfs/MftRecord.h"
#include "session/RawReader.h"
#include "state/Recovery.h"
#include "util/ByteView.h"

NtfsBootFields readNtfsBootFields(const uint8_t *sector, bool total48)
{
    const NtfsGeometry g = decodeNtfsBootSector(ByteView(sector, 512)).geometry;
    NtfsBootFields f;
    f.sectorsPerCluster = g.sectorsPerClusterCode;
    f.totalSectors = total48 ? g.totalSectors & ((uint64_t(1) << 48) - 1) : g.totalSectors;
    f.mftCluster = uint32_t(g.mftCluster);
    return f;
}

bool isFileRecordSector(const uint8_t *sector) { return passesFullCheck(ByteView(sector, 512)); }

bool carriedRecordNumber(const uint8_t *sector, uint32_t &number)
{
    const ByteView b(sector, 512);
    if (!carriesRecordNumber(b))
        return false;
    number = recordNumberOf(b);
    return true;
}

bool isFileRecordNumbered(const uint8_t *sector, uint32_t number)
{
    return isFileRecordSector(sector) && isRecordNumbered(ByteView(sector, 512), number);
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
