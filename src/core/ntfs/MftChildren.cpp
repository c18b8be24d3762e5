/*
 * Builds, in one pass over the $MFT, two maps from its records: long $FILE_NAME entries grouped by
 * the parent record each names, and extension records grouped by their base record. scan fills
 * both and counts the unreadable records. of and extensionsOf look these maps up, and return a
 * shared empty vector for a key that was never stored. Volume::childrenByParent runs the scan only
 * once per cache.
 */
#include "ntfs/MftChildren.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RecordAttributes.h"
#include "ntfs/Volume.h"

namespace {

constexpr uint32_t kLastSystemRecord = 20;
// Keeps the low 48 bits of a file reference, so the top 16 bits are dropped and only the record
// number is left.
constexpr uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;

} // namespace

MftChildren MftChildren::scan(const Volume &volume, uint32_t recordCount)
{
    MftChildren children;
    // Starts past record 20, so no system record is grouped under a parent or listed as an
    // extension.
    for (uint32_t n = kLastSystemRecord + 1; n < recordCount; ++n) {
        const RecordResult read = volume.readRecord(n);
        if (read.status == RecordStatus::Unreadable)
            ++children.unreadable_;
        if (!read.ok())
            continue;
        const ByteView rec = read.image.view();
        const uint64_t base = rec.u64(kRecordBaseReference) & kRecordNumberMask;
        // This runs before the in-use check, so extension records that are not in use are still
        // listed. A base of 0 marks a record that is itself a base record.
        if (base != 0 && base < recordCount)
            children.extensions_[uint32_t(base)].push_back(n);
        if (!isInUse(recordFlags(rec)))
            continue;
        // An extension record's names are filed under its base record. For example, extension 900
        // with base 450 adds its name as child 450.
        const uint32_t child = base ? uint32_t(base) : n;
        if (child <= kLastSystemRecord)
            continue;
        AttributeCursor c(rec, cursor::kWholeRecord);
        while (c.nextOf({attrFileName})) {
            if (isNonResident(rec, c.position()))
                continue;
            const ByteView v = rec.sub(size_t(residentValuePos(rec, c.position())), residentValueLength(rec, c.position()));
            // Skips values too short to reach the name, and also DOS-namespace short names, so
            // each child is listed under its long name only.
            if (!v.has(0, kFnName) || v.u8(kFnNamespace) == kDosNamespace)
                continue;
            children.byParent_[v.u32(kFnParent)].push_back({child, readNtfsName(v, kFnName, v.u8(kFnNameLength))});
        }
    }
    return children;
}

const std::vector<NamedChild> &MftChildren::of(uint32_t parent) const
{
    static const std::vector<NamedChild> none;
    const auto it = byParent_.find(parent);
    return it == byParent_.end() ? none : it->second;
}

const std::vector<uint32_t> &MftChildren::extensionsOf(uint32_t base) const
{
    static const std::vector<uint32_t> none;
    const auto it = extensions_.find(base);
    return it == extensions_.end() ? none : it->second;
}

const MftChildren &Volume::childrenByParent() const
{
    if (!childrenCache)
        childrenCache = std::make_shared<MftChildrenCache>();
    // The scan happens once per cache; copies of the Volume that share the cache pointer reuse its
    // result.
    if (!childrenCache->built) {
        childrenCache->children = MftChildren::scan(*this, recordCount());
        childrenCache->built = true;
    }
    return childrenCache->children;
}
