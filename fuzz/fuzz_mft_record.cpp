// One MFT record: the update sequence, the record checks, the attribute walks, $FILE_NAME names,
// the $INDEX_ROOT entries and the $DATA lookup; then readMftRecord over a fuzzed $MFT.
#include "FuzzSupport.h"

#include "ntfs/Attribute.h"
#include "ntfs/FileName.h"
#include "ntfs/IndexEntry.h"
#include "ntfs/MftRecord.h"
#include "output/Extraction.h"

#include <algorithm>
#include <cstring>

namespace {

void walkRecord(const ByteView &rec)
{
    passesFullCheck(rec);
    passesQuickCheck(rec);
    recordKindOf(recordFlags(rec));
    const AttributeSearch limits;
    for (uint32_t type : {attrStandardInformation, attrAttributeList, attrFileName, attrData, attrIndexRoot,
                          attrIndexAllocation}) {
        const int pos = findAttributeFromFirst(rec, {type}, limits);
        if (pos < 0)
            continue;
        attributeDataSize(rec, pos);
        if (type == attrFileName)
            readFileNameAt(rec, pos);
        if (type == attrIndexRoot) {
            const int value = residentValuePos(rec, pos);
            walkIndexEntries(rec, indexRootEntriesBegin(rec, value), indexRootEntriesEnd(rec, value),
                             [&](const IndexEntry &e) {
                                 indexEntryName(rec, e);
                                 isMftEntry(rec, e);
                                 return true;
                             });
        }
        // Every later attribute of the same type too.
        int next = pos;
        for (int i = 0; i < 64 && next >= 0; ++i) {
            next = findAttribute(rec, next, {type}, limits);
            if (next >= 0 && type == attrFileName)
                readFileNameAt(rec, next);
        }
    }
    findDataAttribute(rec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MftRecordImage image;
    std::memcpy(image.bytes.data(), data, std::min(size, image.bytes.size()));
    walkRecord(image.view());
    applyUpdateSequence(image.bytes.data(), image.bytes.size(), UpdateSequenceKind::MftRecord);
    walkRecord(image.view());
    // A short record image: every walk must stay inside it.
    walkRecord(ByteView(data, std::min<size_t>(size, kMftRecordSize)));

    // The input as a $MFT of consecutive records from sector 0.
    FuzzEngine e(data, size, 24, FuzzLayout::Raw);
    const int32_t records = int32_t(std::min<size_t>(size / kMftRecordSize + 1, 64));
    e.r->mftRuns = {MftRun{0, records}};
    for (int32_t n = 0; n <= records; ++n)
        if (readMftRecord(*e.r, uint32_t(n), image))
            walkRecord(image.view());
    return 0;
}
