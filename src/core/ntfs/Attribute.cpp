#include "ntfs/Attribute.h"

#include "ntfs/MftRecord.h"

uint64_t attributeDataSize(const ByteView &rec, int pos)
{
    return isNonResident(rec, pos) ? nonResidentRealSize(rec, pos) : residentValueLength(rec, pos);
}

namespace {

bool typeIn(uint32_t type, std::initializer_list<uint32_t> types)
{
    for (uint32_t t : types)
        if (t == type)
            return true;
    return false;
}

} // namespace

int findAttribute(const ByteView &rec, int start, std::initializer_list<uint32_t> types, const AttributeSearch &limits)
{
    int pos = start;
    if (pos < 0 || pos > limits.maxPosition || !rec.has(size_t(pos), 4))
        return -1;
    if (limits.examineStart && typeIn(attributeType(rec, pos), types))
        return pos;
    for (int step = 0; step < limits.maxSteps; ++step) {
        const uint32_t type = attributeType(rec, pos);
        const uint32_t length = attributeLength(rec, pos);
        if (type == kAttributeEnd || length == 0)
            return -1;
        const int64_t next = int64_t(pos) + length;
        if (next > limits.maxPosition || !rec.has(size_t(next), 4))
            return -1;
        pos = int(next);
        if (typeIn(attributeType(rec, pos), types))
            return pos;
    }
    return -1;
}

int findAttributeFromFirst(const ByteView &rec, std::initializer_list<uint32_t> types, const AttributeSearch &limits)
{
    return findAttribute(rec, firstAttributeOffset(rec), types, limits);
}
