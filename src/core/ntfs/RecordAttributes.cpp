#include "ntfs/RecordAttributes.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"
#include "ntfs/AttributeList.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;

ExtensionFault faultOf(RecordStatus status)
{
    return status == RecordStatus::Unreadable ? ExtensionFault::Unreadable : ExtensionFault::NotRecord;
}

} // namespace

void RecordAttributes::take(uint32_t record, const MftRecordImage *image, bool skipList)
{
    const ByteView rec = image->view();
    AttributeCursor c(rec, cursor::kWholeRecord);
    while (c.next()) {
        if (c.length() < 0x18 || (skipList && c.type() == attrAttributeList))
            continue;
        PlacedAttribute a;
        a.record = record;
        a.image = image;
        a.pos = c.position();
        a.type = c.type();
        a.named = rec.u8(size_t(a.pos) + 0x09) != 0;
        a.firstVcn = isNonResident(rec, a.pos) ? rec.u64(size_t(a.pos) + 0x10) : 0;
        attributes_.push_back(a);
    }
}

RecordAttributes RecordAttributes::read(const Volume &volume, uint32_t base, const MftRecordImage &image)
{
    RecordAttributes attrs;
    attrs.images_.push_back(std::make_unique<MftRecordImage>(image));
    const MftRecordImage *baseImage = attrs.images_.back().get();
    const int listPos = findWithCursor(baseImage->view(), {attrAttributeList}, cursor::kWholeRecord);
    attrs.hasList_ = listPos >= 0;
    attrs.take(base, baseImage, true);
    if (!attrs.hasList_)
        return attrs;

    const std::vector<AttributeListEntry> entries =
        readAttributeList(volume, baseImage->view(), listPos, &attrs.listUnreadable_);
    std::unordered_set<uint32_t> seen{base};
    for (const AttributeListEntry &e : entries) {
        if (!seen.insert(e.record).second)
            continue;
        if (seen.size() - 1 > kMaxExtensionRecords) {
            attrs.failures_.push_back({e.record, ExtensionFault::TooMany, 0});
            break;
        }
        RecordResult r = volume.readRecord(e.record);
        if (!r.ok()) {
            attrs.failures_.push_back({e.record, faultOf(r.status), r.diskOffset});
            continue;
        }
        if ((r.image.view().u64(kRecordBaseReference) & kRecordNumberMask) != base) {
            attrs.failures_.push_back({e.record, ExtensionFault::OtherBase, r.diskOffset});
            continue;
        }
        attrs.images_.push_back(std::make_unique<MftRecordImage>(r.image));
        attrs.take(e.record, attrs.images_.back().get(), false);
    }
    std::stable_sort(attrs.attributes_.begin(), attrs.attributes_.end(),
                     [](const PlacedAttribute &a, const PlacedAttribute &b) { return a.type < b.type; });
    return attrs;
}

std::vector<const PlacedAttribute *> RecordAttributes::allOf(uint32_t type, bool unnamed) const
{
    std::vector<const PlacedAttribute *> found;
    for (const PlacedAttribute &a : attributes_)
        if (a.type == type && !(unnamed && a.named))
            found.push_back(&a);
    return found;
}

const PlacedAttribute *RecordAttributes::primary(uint32_t type) const
{
    const PlacedAttribute *best = nullptr;
    for (const PlacedAttribute *a : allOf(type, true))
        if (!best || a->firstVcn < best->firstVcn)
            best = a;
    return best;
}

std::vector<DataRun> RecordAttributes::mergedRuns(uint32_t type) const
{
    std::vector<RunExtent> extents;
    for (const PlacedAttribute *a : allOf(type, true)) {
        const ByteView rec = a->rec();
        if (!isNonResident(rec, a->pos))
            continue;
        extents.push_back({a->firstVcn, decodeRunList(rec, size_t(runListPos(rec, a->pos)), SparseRuns::Keep)});
    }
    return mergeExtentsByVcn(std::move(extents));
}

FileNameInfo fileNameOf(const RecordAttributes &attrs, const QString &entryName)
{
    FileNameInfo first;
    FileNameInfo firstLong;
    for (const PlacedAttribute *a : attrs.allOf(attrFileName)) {
        const ByteView rec = a->rec();
        const ByteView v = rec.sub(size_t(residentValuePos(rec, a->pos)), residentValueLength(rec, a->pos));
        if (!v.has(0, kFnName))
            continue;
        FileNameInfo info;
        info.found = true;
        info.attrPos = a->pos;
        info.parentRecord = v.u32(kFnParent);
        info.created = v.u64(kFnCreated);
        info.accessed = v.u64(kFnAccessed);
        info.nameSpace = v.u8(kFnNamespace);
        info.name = readNtfsName(v, kFnName, v.u8(kFnNameLength));
        const bool isLong = info.nameSpace != kDosNamespace;
        if (isLong && !entryName.isEmpty() && info.name == entryName)
            return info;
        if (!first.found)
            first = info;
        if (isLong && !firstLong.found)
            firstLong = info;
    }
    return firstLong.found ? firstLong : first;
}
