#include "ntfs/MftRecord.h"

#include <cstring>

namespace {

void restoreSectorEnd(uint8_t *image, size_t size, size_t sectorEnd, size_t entry)
{
    if (sectorEnd + 2 > size || entry + 2 > size)
        return;
    image[sectorEnd] = image[entry];
    image[sectorEnd + 1] = image[entry + 1];
}

} // namespace

void applyUpdateSequence(uint8_t *image, size_t size, UpdateSequenceKind kind)
{
    const size_t array = kind == UpdateSequenceKind::MftRecord ? 0x30 : 0x28;
    for (size_t k = 1; k <= size / kSectorSize; ++k)
        restoreSectorEnd(image, size, kSectorSize * k - 2, array + 2 * k);
}

bool passesFullCheck(const ByteView &record)
{
    return record.equals(0, "FILE", 4) && record.has(0x1FE, 2) && record.u16(kRecordUsn) == record.u16(0x1FE);
}

bool passesQuickCheck(const ByteView &record)
{
    return record.equals(0, "FILE", 4) && record.has(0x1FE, 1) && record.u8(0x1FE) == record.u8(kRecordUsn);
}

bool passesFullCheckAs(const ByteView &record, uint32_t n)
{
    return passesFullCheck(record) && recordNumberOf(record) == n;
}

bool passesQuickCheckAs(const ByteView &record, uint32_t n)
{
    return passesQuickCheck(record) && recordNumberOf(record) == n;
}

RecordKind recordKindOf(uint16_t flags)
{
    switch (flags) {
    case 0:
    case 1:
    case 9:
        return RecordKind::File;
    case 2:
    case 3:
        return RecordKind::Directory;
    default:
        return RecordKind::Other;
    }
}

