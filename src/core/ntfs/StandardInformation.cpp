#include "ntfs/StandardInformation.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"

namespace {
constexpr size_t kSiModified = 0x08;
constexpr size_t kSiAccessed = 0x18;
constexpr uint32_t kSiTimesLength = 0x20;
} // namespace

FileTimes standardInformationTimes(const ByteView &record)
{
    FileTimes times;
    const int pos = findAttributeFromFirst(record, {attrStandardInformation}, cursor::kWholeRecord);
    if (pos < 0 || isNonResident(record, pos) || residentValueLength(record, pos) < kSiTimesLength)
        return times;
    const size_t value = size_t(residentValuePos(record, pos));
    if (!record.has(value, kSiTimesLength))
        return times;
    times.modified = fileTimeFromNtfs(record.u64(value + kSiModified));
    times.accessed = fileTimeFromNtfs(record.u64(value + kSiAccessed));
    return times;
}
