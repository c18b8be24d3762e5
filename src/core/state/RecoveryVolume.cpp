#include "state/RecoveryVolume.h"

#include "disk/RawReader.h"
#include "state/Recovery.h"

bool RecoveryVolumeReader::read(uint64_t offset, void *buffer, size_t length)
{
    return readDiskBytes(r_, offset, buffer, length);
}

RecoveryVolume::RecoveryVolume(Recovery &r, uint64_t partitionStart, int sectorsPerCluster) : reader_(r)
{
    NtfsGeometry geometry;
    geometry.sectorsPerCluster = uint64_t(uint32_t(sectorsPerCluster));
    geometry.mftRecordBytes = r.mftRecordBytes;
    volume_ = volumeAt(reader_, partitionStart, geometry, std::vector<MftRun>(r.mftRuns.begin(), r.mftRuns.end()));
}
