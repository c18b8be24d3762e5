/*
 * Checks and repairs raw MFT and index record images. findUpdateSequenceArray validates the
 * header's update sequence array against the record size and the start of its contents.
 * applyUpdateSequence uses that array to restore the last two bytes of each 512-byte stride. The
 * full and quick checks compare the first stride's tail with the USN before any restore.
 * isRecordNumbered decides whether a record can be a given record, either by the number it carries
 * or, in the older layout, by a system record's fixed name.
 */
#include "ntfs/MftRecord.h"

#include <cstring>

namespace {

constexpr size_t kStride = 512;
constexpr size_t kMftFixedHeader = 0x2A;   // base reference, next attribute id
constexpr size_t kIndexFixedHeader = 0x28; // index node header
constexpr size_t kIndexNodeHeader = 0x18;
constexpr size_t kNumberedLayoutArray = 0x30;

void restoreSectorEnd(uint8_t *image, size_t size, size_t sectorEnd, size_t entry)
{
    // Leaves the image as it is when the stride end or the saved entry would lie past size.
    if (sectorEnd + 2 > size || entry + 2 > size)
        return;
    image[sectorEnd] = image[entry];
    image[sectorEnd + 1] = image[entry + 1];
}

// Where the record's contents begin: its first attribute, or its first index entry.
size_t contentStart(const ByteView &record, UpdateSequenceKind kind)
{
    if (kind == UpdateSequenceKind::MftRecord)
        return record.u16(kRecordFirstAttribute);
    // The index node header at 0x18 holds its first-entry offset relative to itself, so 0x18 is
    // added to place it from the record start.
    return kIndexNodeHeader + size_t(record.u16(kIndexNodeHeader));
}

bool countFits(size_t count, size_t recordBytes)
{
    // With a known size, the count must be the number of strides plus one: 3 for a 1024-byte
    // record, 9 for a 4096-byte one. With no size, a count of 3, 5 or 9 fits, since that gives
    // 1024, 2048 or 4096 bytes.
    if (recordBytes != 0)
        return count == recordBytes / kStride + 1;
    return count >= 2 && isSupportedRecordSize(uint32_t((count - 1) * kStride));
}

bool isFileRecord(const ByteView &record, UpdateSequenceArray &array)
{
    // Views shorter than 1024 bytes are passed as size 0, so a lone first sector is checked
    // against any supported size.
    const size_t bytes = record.size() < kMftRecordSize ? 0 : record.size();
    return record.equals(0, "FILE", 4) && findUpdateSequenceArray(record, UpdateSequenceKind::MftRecord, bytes, array);
}

// The fixed names of the system records 0 to 11.
const char *systemRecordName(uint32_t n)
{
    static const char *const names[] = {"$MFT",    "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".",
                                        "$Bitmap", "$Boot",    "$BadClus", "$Secure", "$UpCase",  "$Extend"};
    return n < sizeof names / sizeof names[0] ? names[n] : nullptr;
}

// Whether the first $FILE_NAME of the record (within its first few attributes) is `name`.
bool firstFileNameIs(const ByteView &record, const char *name)
{
    constexpr uint32_t kFileName = 0x30;
    size_t pos = record.u16(kRecordFirstAttribute);
    // Looks at no more than 8 attributes and stops at the end marker or at a zero length, so a
    // damaged chain cannot loop forever.
    for (int step = 0; step < 8 && record.has(pos, 0x18); ++step) {
        const uint32_t type = record.u32(pos);
        const uint32_t length = record.u32(pos + 4);
        if (type == 0xFFFFFFFF || length == 0)
            return false;
        if (type == kFileName) {
            // A non-zero byte 8 marks a non-resident attribute, whose value is not inside the
            // record.
            if (record.u8(pos + 8) != 0)
                return false;
            const size_t value = pos + record.u16(pos + 0x14);
            const size_t units = std::strlen(name);
            // The name length is at 0x40 of the value and the UTF-16 name at 0x42. Each unit is
            // compared with one ASCII byte of name.
            if (record.u8(value + 0x40) != units || !record.has(value + 0x42, 2 * units))
                return false;
            for (size_t i = 0; i < units; ++i)
                if (record.u16(value + 0x42 + 2 * i) != uint8_t(name[i]))
                    return false;
            return true;
        }
        pos += length;
    }
    return false;
}

} // namespace

bool findUpdateSequenceArray(const ByteView &record, UpdateSequenceKind kind, size_t recordBytes,
                             UpdateSequenceArray &array)
{
    if (!record.has(0, 8))
        return false;
    const size_t offset = record.u16(kRecordUpdateSequenceOffset);
    const size_t count = record.u16(kRecordUpdateSequenceCount);
    const size_t fixed = kind == UpdateSequenceKind::MftRecord ? kMftFixedHeader : kIndexFixedHeader;
    const size_t end = offset + 2 * count;
    // Checks the offset and count before the array's end is compared with the content start and
    // the view size.
    if (offset % 2 != 0 || offset < fixed || !countFits(count, recordBytes))
        return false;
    if (end > contentStart(record, kind) || !record.has(offset, 2 * count))
        return false;
    if (recordBytes != 0 && end > recordBytes)
        return false;
    array.offset = offset;
    array.count = count;
    return true;
}

bool applyUpdateSequence(uint8_t *image, size_t size, UpdateSequenceKind kind)
{
    UpdateSequenceArray array;
    if (!findUpdateSequenceArray(ByteView(image, size), kind, size, array))
        return false;
    for (size_t k = 1; k < array.count; ++k)
        restoreSectorEnd(image, size, kStride * k - 2, array.offset + 2 * k);
    return true;
}

bool passesFullCheck(const ByteView &record)
{
    UpdateSequenceArray array;
    // Compares the whole u16 at the first stride's tail with the USN. Only the full check does
    // this.
    return isFileRecord(record, array) && record.has(0x1FE, 2) && record.u16(array.offset) == record.u16(0x1FE);
}

bool passesQuickCheck(const ByteView &record)
{
    UpdateSequenceArray array;
    // Compares a single byte, so it accepts records whose second byte at 0x1FE differs from the
    // USN's.
    return isFileRecord(record, array) && record.has(0x1FE, 1) && record.u8(0x1FE) == record.u8(array.offset);
}

bool carriesRecordNumber(const ByteView &record)
{
    // An array at 0x30 or later leaves room for the u32 number at 0x2C.
    return record.u16(kRecordUpdateSequenceOffset) >= kNumberedLayoutArray;
}

bool isRecordNumbered(const ByteView &record, uint32_t n)
{
    if (carriesRecordNumber(record))
        return recordNumberOf(record) == n;
    const char *name = systemRecordName(n);
    // Positions above 11 have no fixed name, so an unnumbered record passes for any of them.
    return !name || firstFileNameIs(record, name);
}

bool passesFullCheckAs(const ByteView &record, uint32_t n)
{
    return passesFullCheck(record) && isRecordNumbered(record, n);
}

bool passesQuickCheckAs(const ByteView &record, uint32_t n)
{
    return passesQuickCheck(record) && isRecordNumbered(record, n);
}

uint32_t recordNumberAt(const ByteView &record, uint32_t position)
{
    return carriesRecordNumber(record) ? recordNumberOf(record) : position;
}

RecordKind recordKindOf(uint16_t flags)
{
    // Flags are matched as one whole value, not bit by bit, so values such as 5 or 11 give Other.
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
