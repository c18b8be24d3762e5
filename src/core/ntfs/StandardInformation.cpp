#include "ntfs/StandardInformation.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"

namespace {
constexpr size_t kSiCreated = 0x00;
constexpr size_t kSiModified = 0x08;
constexpr size_t kSiAccessed = 0x18;
constexpr uint32_t kSiTimesLength = 0x20;
} // namespace

StandardTimes readStandardTimes(const ByteView &record)
{
    return standardTimesAt(record, findAttributeFromFirst(record, {attrStandardInformation}, cursor::kWholeRecord));
}

StandardTimes standardTimesAt(const ByteView &record, int pos)
{
    StandardTimes times;
    if (pos < 0 || isNonResident(record, pos) || residentValueLength(record, pos) < kSiTimesLength)
        return times;
    const size_t value = size_t(residentValuePos(record, pos));
    if (!record.has(value, kSiTimesLength))
        return times;
    times.created = record.u64(value + kSiCreated);
    times.modified = record.u64(value + kSiModified);
    times.accessed = record.u64(value + kSiAccessed);
    return times;
}

FileTimes standardInformationTimes(const ByteView &record)
{
    const StandardTimes stored = readStandardTimes(record);
    FileTimes times;
    times.modified = fileTimeFromNtfs(stored.modified);
    times.accessed = fileTimeFromNtfs(stored.accessed);
    return times;
}
