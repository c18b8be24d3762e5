#include "ntfs/Attribute.h"

#include "ntfs/MftRecord.h"

uint64_t attributeDataSize(const ByteView &rec, int pos)
{
    return isNonResident(rec, pos) ? nonResidentRealSize(rec, pos) : residentValueLength(rec, pos);
}

int findAttribute(const ByteView &rec, int start, std::initializer_list<uint32_t> types, const AttributeSearch &limits)
{
    if (start < 0)
        return -1;
    return findWithCursor(rec, types, limits, start);
}

int findAttributeFromFirst(const ByteView &rec, std::initializer_list<uint32_t> types, const AttributeSearch &limits)
{
    return findWithCursor(rec, types, limits, firstAttributeOffset(rec));
}
