#include "ntfs/Volume.h"

uint32_t Volume::recordBytes() const
{
    return isSupportedRecordSize(geometry.mftRecordBytes) ? geometry.mftRecordBytes : uint32_t(kMftRecordSize);
}

bool Volume::recordOffset(uint32_t n, uint64_t &offset) const
{
    uint64_t before = 0;
    for (const MftRun &run : mftRuns) {
        const uint64_t count = run.recordCount > 0 ? uint64_t(run.recordCount) : 0;
        if (n < before + count) {
            offset = run.startSector * kSectorSize + (n - before) * recordBytes();
            return true;
        }
        before += count;
    }
    return false;
}

bool Volume::readBytes(uint64_t offset, void *buffer, size_t length) const
{
    return reader && reader->read(offset, buffer, length);
}

RecordResult Volume::readRecord(uint32_t n) const
{
    RecordResult result;
    if (!recordOffset(n, result.diskOffset))
        return result;
    result.image.sector = result.diskOffset / kSectorSize;
    result.image.size = recordBytes();
    if (!readBytes(result.diskOffset, result.image.bytes.data(), result.image.size)) {
        result.status = RecordStatus::Unreadable;
        return result;
    }
    if (!passesFullCheckAs(result.image.view(), n)) {
        result.status = RecordStatus::NotRecord;
        return result;
    }
    applyUpdateSequence(result.image.bytes.data(), result.image.size, UpdateSequenceKind::MftRecord);
    result.status = RecordStatus::Ok;
    return result;
}

Volume volumeAt(VolumeReader &reader, uint64_t partitionStart, const NtfsGeometry &geometry,
                std::vector<MftRun> mftRuns)
{
    Volume v;
    v.reader = &reader;
    v.partitionStart = partitionStart;
    v.geometry = geometry;
    v.mftRuns = std::move(mftRuns);
    return v;
}
