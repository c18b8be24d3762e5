#include "state/RecoveryVolume.h"

#include "session/RawReader.h"
#include "ntfs/MftChildren.h"
#include "ntfs/RecordAttributes.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"

bool RecoveryVolumeReader::read(uint64_t offset, void *buffer, size_t length)
{
    // Records go through the read-ahead blocks of a listing or a copy, as readMftRecord does.
    if (length == mftRecordBytes(r_) && offset % kSectorSize == 0)
        return readRecordBytes(r_, offset / kSectorSize, static_cast<uint8_t *>(buffer), uint32_t(length));
    return readDiskBytes(r_, offset, buffer, length);
}

RecoveryVolume::RecoveryVolume(Recovery &r, uint64_t partitionStart, int sectorsPerCluster) : reader_(r)
{
    NtfsGeometry geometry;
    geometry.sectorsPerCluster = uint64_t(uint32_t(sectorsPerCluster));
    geometry.mftRecordBytes = r.mftRecordBytes;
    volume_ = volumeAt(reader_, partitionStart, geometry, std::vector<MftRun>(r.mftRuns.begin(), r.mftRuns.end()));
    uint64_t firstRecord = 0;
    volume_.recordOffset(0, firstRecord);
    const std::shared_ptr<MftChildrenCache> &cache = r.mftChildren;
    if (!cache || cache->partitionStart != partitionStart || cache->firstRecordOffset != firstRecord ||
        cache->recordCount != volume_.recordCount()) {
        r.mftChildren = std::make_shared<MftChildrenCache>();
        r.mftChildren->partitionStart = partitionStart;
        r.mftChildren->firstRecordOffset = firstRecord;
        r.mftChildren->recordCount = volume_.recordCount();
    }
    volume_.childrenCache = r.mftChildren;
}

void noteUnreadableIndexBlocks(Recovery &r, uint32_t folder, const std::vector<uint64_t> &offsets, int foundInMft)
{
    for (uint64_t offset : offsets) {
        r.unreadableIndexBlocks.insert(offset);
        r.ui.debugLog(QStringLiteral("folder record %1: index block at byte %2 unreadable").arg(folder).arg(offset));
    }
    r.ui.debugLog(QStringLiteral("folder record %1: %2 more children found from the $MFT's records")
                      .arg(folder)
                      .arg(foundInMft));
}

void noteExtensionFailures(Recovery &r, const RecordAttributes &attrs, uint32_t base)
{
    static const char *const kWhy[] = {"unreadable", "not a record", "a record of another file", "one too many"};
    for (const ExtensionFailure &f : attrs.failures())
        r.ui.debugLog(QStringLiteral("record %1: extension record %2 at byte %3: %4")
                          .arg(base)
                          .arg(f.record)
                          .arg(f.diskOffset)
                          .arg(QLatin1String(kWhy[int(f.fault)])));
    if (attrs.listUnreadable())
        r.ui.debugLog(QStringLiteral("record %1: its attribute list could not be read in full").arg(base));
}
