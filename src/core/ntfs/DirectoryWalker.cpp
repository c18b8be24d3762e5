/*
 * Walks one MFT record and reports it to a WalkVisitor: files go to file(), and folders get a
 * child visitor from folder() that receives their index entries. Records with an attribute list
 * are read through RecordAttributes, so names, data and index may come from extension records,
 * with the index allocation's runs merged. FolderChildren remembers each child handed over. After
 * an unreadable index block, it adds the children that $MFT records name by parent and the index
 * did not.
 */
#include "ntfs/DirectoryWalker.h"

#include "ntfs/Attribute.h"
#include "ntfs/IndexWalk.h"
#include "ntfs/MftChildren.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RecordAttributes.h"
#include "ntfs/Volume.h"

#include <unordered_set>

namespace {

// Shown as the name when an attribute-listed record has no $FILE_NAME.
const QString kNoFileName = QStringLiteral("找不到30属性");

// The place of one walk step.
struct Walk {
    const Volume &volume;
    uint32_t record;
    int depth;
};

// Hands the children of one folder to its visitor, remembering which records came.
struct FolderChildren {
    WalkVisitor &visitor;
    int depth;
    // Records already given to the visitor, so the $MFT fallback adds none of them again.
    std::unordered_set<uint32_t> given;
    IndexReadFaults faults;

    ChildVisitor take()
    {
        return [this](uint32_t child, const QString &entryName) {
            given.insert(child);
            visitor.child(child, entryName, depth);
        };
    }

    // After an unreadable index block: the children the $MFT's records name and the index did not.
    void completeFromMft(const Volume &volume, uint32_t folder)
    {
        // The $MFT is consulted only after a read fault; otherwise the index is taken as complete.
        if (faults.unreadableBlocks.empty())
            return;
        int found = 0;
        for (const NamedChild &c : volume.childrenByParent().of(folder)) {
            if (visitor.stopped())
                break;
            // insert fails for a record the index already gave, and that record is skipped.
            if (!given.insert(c.record).second)
                continue;
            visitor.child(c.record, c.name, depth);
            ++found;
        }
        visitor.indexUnreadable(folder, faults.unreadableBlocks, found);
    }
};

// Directory branch: the $INDEX_ROOT after the $FILE_NAME, then the $INDEX_ALLOCATION right after it.
void walkDirectory(const Walk &w, WalkVisitor &visitor, const MftRecordImage &image, int fnPos, const QString &name)
{
    const std::unique_ptr<WalkVisitor> children = visitor.folder(w.record, name, false);
    if (!children)
        return;
    const ByteView rec = image.view();
    // Without a $FILE_NAME, the search for the index root starts at the first attribute.
    const int start = fnPos >= 0 ? fnPos : firstAttributeOffset(rec);
    const int root = findAttribute(rec, start, {attrIndexRoot}, cursor::kWalker);
    if (root < 0)
        return;
    FolderChildren folder{*children, w.depth, {}, {}};
    forEachIndexRootChild(rec, root, w.record, folder.take());
    // The allocation is looked for only right after the root; one placed elsewhere is not read.
    const int64_t next = int64_t(root) + attributeLength(rec, root);
    if (next >= int64_t(rec.size()) || attributeType(rec, int(next)) != attrIndexAllocation)
        return;
    forEachIndexAllocationChild(w.volume, rec, int(next), w.record, folder.take(), &folder.faults);
    folder.completeFromMft(w.volume, w.record);
}

// Attribute-list branch: the name, the data and the index from all the records of the file.
void walkAttributeList(const Walk &w, WalkVisitor &visitor, const MftRecordImage &image)
{
    const RecordAttributes attrs = RecordAttributes::read(w.volume, w.record, image);
    const uint16_t flags = recordFlags(image.view());
    const FileNameInfo fn = fileNameOf(attrs);
    QString name = visitor.nameOf(fn, flags);
    if (!fn.found)
        name = kNoFileName;
    const RecordKind kind = recordKindOf(flags);
    if (kind == RecordKind::File) {
        visitor.file(w.record, name, image, &attrs);
        return;
    }
    if (kind != RecordKind::Directory)
        return;
    const std::unique_ptr<WalkVisitor> children = visitor.folder(w.record, name, true);
    if (!children)
        return;
    FolderChildren folder{*children, w.depth, {}, {}};
    // The index attributes are named ($I30).
    if (const PlacedAttribute *root = attrs.primary(attrIndexRoot, false))
        forEachIndexRootChild(root->rec(), root->pos, w.record, folder.take());
    const PlacedAttribute *alloc = attrs.primary(attrIndexAllocation, false);
    // A resident allocation is not read; the runs come from all extents, and the size from the
    // primary extent's header.
    if (alloc && isNonResident(alloc->rec(), alloc->pos))
        forEachIndexAllocationChildOfRuns(w.volume, attrs.mergedRuns(attrIndexAllocation, false),
                                          nonResidentRealSize(alloc->rec(), alloc->pos), w.record, folder.take(),
                                          &folder.faults);
    folder.completeFromMft(w.volume, w.record);
}

} // namespace

void ergodicRecord(const Volume &volume, uint32_t record, WalkVisitor &visitor, int depth)
{
    if (visitor.stopped() || depth > kMaxWalkDepth)
        return;
    const RecordResult read = volume.readRecord(record);
    if (!read.ok())
        return;
    const MftRecordImage &image = read.image;
    const ByteView rec = image.view();
    const uint16_t flags = recordFlags(rec);
    const RecordKind kind = recordKindOf(flags);
    // Only folders go through firstVisit, so a folder named again is cut off while a file is
    // reported each time.
    if (kind == RecordKind::Directory && !visitor.firstVisit(record, depth))
        return;
    // A folder's children are one level deeper; a file keeps the depth it was met at.
    Walk w{volume, record, kind == RecordKind::Directory ? depth + 1 : depth};
    // Whichever comes first decides the branch: an attribute list before any $FILE_NAME sends the
    // record down the list branch.
    const int pos = findAttributeFromFirst(rec, {attrAttributeList, attrFileName}, cursor::kWalker);
    if (pos >= 0 && attributeType(rec, pos) == attrAttributeList) {
        walkAttributeList(w, visitor, image);
        return;
    }
    const FileNameInfo fn = pos >= 0 ? readFileNameAt(rec, pos) : FileNameInfo{};
    const QString name = visitor.nameOf(fn, flags);
    if (kind == RecordKind::File)
        visitor.file(record, name, image, nullptr);
    else if (kind == RecordKind::Directory)
        walkDirectory(w, visitor, image, pos, name);
}
