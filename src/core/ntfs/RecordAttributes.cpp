/*
 * Gathers every attribute of one file, from its base record and its extension records, into one
 * list of PlacedAttribute. read copies the base image and takes its attributes, then follows the
 * attribute list through takeExtension. When the list is unreadable or empty, or an extension
 * failed for any reason but TooMany, it also tries the extension records that the MftChildren scan
 * found naming this base. Images are held through unique_ptr, so the image pointers in
 * PlacedAttribute stay valid as images_ grows. allOf, primary, mergedRuns and fileNameOf then
 * query the list, which is sorted by type.
 */
#include "ntfs/RecordAttributes.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"
#include "ntfs/AttributeList.h"
#include "ntfs/MftChildren.h"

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
        // An attribute shorter than 0x18 bytes cannot hold the header fields read below. The base
        // record's own attribute list is skipped when skipList is set.
        if (c.length() < 0x18 || (skipList && c.type() == attrAttributeList))
            continue;
        PlacedAttribute a;
        a.record = record;
        a.image = image;
        a.pos = c.position();
        a.type = c.type();
        a.named = rec.u8(size_t(a.pos) + 0x09) != 0;
        // Resident attributes get a firstVcn of 0, so primary ranks them as first.
        a.firstVcn = isNonResident(rec, a.pos) ? rec.u64(size_t(a.pos) + 0x10) : 0;
        attributes_.push_back(a);
    }
}

RecordAttributes RecordAttributes::read(const Volume &volume, uint32_t base, const MftRecordImage &image)
{
    RecordAttributes attrs;
    // The copy lives in its own heap block, so its address stays fixed while more images are
    // added.
    attrs.images_.push_back(std::make_unique<MftRecordImage>(image));
    const MftRecordImage *baseImage = attrs.images_.back().get();
    const int listPos = findWithCursor(baseImage->view(), {attrAttributeList}, cursor::kWholeRecord);
    attrs.hasList_ = listPos >= 0;
    attrs.take(base, baseImage, true);
    if (!attrs.hasList_)
        return attrs;

    const std::vector<AttributeListEntry> entries =
        readAttributeList(volume, baseImage->view(), listPos, &attrs.listUnreadable_);
    // Seeding with base means a list entry that names the base record is skipped as a duplicate
    // instead of being read again.
    std::unordered_set<uint32_t> seen{base};
    for (const AttributeListEntry &e : entries)
        if (!attrs.takeExtension(volume, base, e.record, seen))
            break;
    // A list that is gone (its clusters written again after a deletion) or damaged: the extension
    // records that name this record as their base still hold its attributes.
    if (attrs.listUnreadable_ || entries.empty() || attrs.hasFailureOtherThan(ExtensionFault::TooMany)) {
        // The first childrenByParent call on a volume scans the whole $MFT. Records already taken
        // from the list are skipped here.
        for (uint32_t record : volume.childrenByParent().extensionsOf(base))
            if (!seen.count(record) && !attrs.takeExtension(volume, base, record, seen))
                break;
    }
    // The stable sort keeps, within each type, the order in which attributes were taken: base
    // record first, then extensions in the order they were reached.
    std::stable_sort(attrs.attributes_.begin(), attrs.attributes_.end(),
                     [](const PlacedAttribute &a, const PlacedAttribute &b) { return a.type < b.type; });
    return attrs;
}

bool RecordAttributes::takeExtension(const Volume &volume, uint32_t base, uint32_t record,
                                     std::unordered_set<uint32_t> &seen)
{
    if (!seen.insert(record).second)
        return true;
    // seen also holds the base record, so size minus one counts extension records. The extension
    // that passes kMaxExtensionRecords is the one recorded as TooMany.
    if (seen.size() - 1 > kMaxExtensionRecords) {
        failures_.push_back({record, ExtensionFault::TooMany, 0});
        return false;
    }
    RecordResult r = volume.readRecord(record);
    // An unreadable record or one that is not a record is noted with its disk offset. The scan
    // then goes on with the next record.
    if (!r.ok()) {
        failures_.push_back({record, faultOf(r.status), r.diskOffset});
        return true;
    }
    // An extension whose base reference names a different record is noted and its attributes are
    // left out.
    if ((r.image.view().u64(kRecordBaseReference) & kRecordNumberMask) != base) {
        failures_.push_back({record, ExtensionFault::OtherBase, r.diskOffset});
        return true;
    }
    images_.push_back(std::make_unique<MftRecordImage>(r.image));
    take(record, images_.back().get(), false);
    return true;
}

bool RecordAttributes::hasFailureOtherThan(ExtensionFault fault) const
{
    for (const ExtensionFailure &f : failures_)
        if (f.fault != fault)
            return true;
    return false;
}

std::vector<const PlacedAttribute *> RecordAttributes::allOf(uint32_t type, bool unnamed) const
{
    std::vector<const PlacedAttribute *> found;
    for (const PlacedAttribute &a : attributes_)
        if (a.type == type && !(unnamed && a.named))
            found.push_back(&a);
    return found;
}

const PlacedAttribute *RecordAttributes::primary(uint32_t type, bool unnamed) const
{
    const PlacedAttribute *best = nullptr;
    for (const PlacedAttribute *a : allOf(type, unnamed))
        if (!best || a->firstVcn < best->firstVcn)
            best = a;
    return best;
}

std::vector<DataRun> RecordAttributes::mergedRuns(uint32_t type, bool unnamed) const
{
    std::vector<RunExtent> extents;
    for (const PlacedAttribute *a : allOf(type, unnamed)) {
        const ByteView rec = a->rec();
        // Resident attributes have no run list, so they add no extent.
        if (!isNonResident(rec, a->pos))
            continue;
        // Each extent keeps its own starting VCN, and mergeExtentsByVcn combines the extents by
        // VCN.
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
        // A long name equal to entryName wins at once. Otherwise the first long name is returned,
        // and failing that the first name of any namespace. For example, DOS "PROGRA~1" then long
        // "Program Files", with an empty entryName, gives "Program Files".
        if (isLong && !entryName.isEmpty() && info.name == entryName)
            return info;
        if (!first.found)
            first = info;
        if (isLong && !firstLong.found)
            firstLong = info;
    }
    return firstLong.found ? firstLong : first;
}
