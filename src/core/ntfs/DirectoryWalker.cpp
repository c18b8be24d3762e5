#include "ntfs/DirectoryWalker.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeList.h"
#include "ntfs/IndexWalk.h"
#include "ntfs/MftRecord.h"
#include "state/RecoveryVolume.h"
#include "state/MftRecordReads.h"

namespace {

const QString kNoFileName = QStringLiteral("找不到30属性");

// The place of one walk step.
struct Walk {
    Recovery &r;
    uint64_t partitionStart;
    int sectorsPerCluster;
    uint32_t record;
    int depth;
};

ChildVisitor childrenTo(WalkVisitor &children, int depth)
{
    return [&children, depth](uint32_t child, const QString &entryName) { children.child(child, entryName, depth); };
}

// Directory branch: the $INDEX_ROOT after the $FILE_NAME, then the $INDEX_ALLOCATION right after it.
void walkDirectory(const Walk &w, WalkVisitor &visitor, const MftRecordImage &image, int fnPos, const QString &name)
{
    const std::unique_ptr<WalkVisitor> children = visitor.folder(w.record, name, false);
    if (!children)
        return;
    const ByteView rec = image.view();
    const int start = fnPos >= 0 ? fnPos : firstAttributeOffset(rec);
    const int root = findAttribute(rec, start, {attrIndexRoot}, cursor::kWalker);
    if (root < 0)
        return;
    const ChildVisitor take = childrenTo(*children, w.depth);
    forEachIndexRootChild(rec, root, w.record, take);
    const int64_t next = int64_t(root) + attributeLength(rec, root);
    if (next >= int64_t(rec.size()) || attributeType(rec, int(next)) != attrIndexAllocation)
        return;
    forEachIndexAllocationChild(RecoveryVolume(w.r, w.partitionStart, w.sectorsPerCluster), rec, int(next), w.record, take);
}

// Attribute-list branch: the name from the listed $FILE_NAME record, then the data or the index
// from the records the list names.
void walkAttributeList(const Walk &w, WalkVisitor &visitor, const MftRecordImage &image, int listPos)
{
    const ByteView rec = image.view();
    const ListedParts parts =
        listedPartsOf(readAttributeList(RecoveryVolume(w.r, w.partitionStart, w.sectorsPerCluster), rec, listPos));
    if (!parts.valid)
        return;
    const QString name = readListedFileName(w.r, parts.fileName);
    const RecordKind kind = recordKindOf(recordFlags(rec));
    if (kind == RecordKind::File) {
        visitor.file(w.record, name, nullptr, parts.data);
        return;
    }
    if (kind != RecordKind::Directory)
        return;
    const std::unique_ptr<WalkVisitor> children = visitor.folder(w.record, name, true);
    if (!children)
        return;
    if (parts.indexRoot)
        ergodicIndexRoot(w.r, w.partitionStart, w.sectorsPerCluster, parts.indexRoot, w.record, *children, w.depth);
    if (parts.indexAllocation)
        ergodicIndexAllocation(w.r, w.partitionStart, w.sectorsPerCluster, parts.indexAllocation, w.record, *children,
                               w.depth);
}

// The extension record holding one index attribute of a directory.
int indexAttributeIn(const MftRecordImage &image, uint32_t type)
{
    return findAttributeFromFirst(image.view(), {type}, cursor::kExtension);
}

} // namespace

void ergodicRecord(Recovery &r, uint64_t partitionStart, int sectorsPerCluster, uint32_t record,
                   WalkVisitor &visitor, int depth)
{
    if (visitor.stopped() || depth > kMaxWalkDepth)
        return;
    const MftReadAhead readAhead(r);
    MftRecordImage image;
    if (!readMftRecord(r, record, image))
        return;
    const ByteView rec = image.view();
    const uint16_t flags = recordFlags(rec);
    const RecordKind kind = recordKindOf(flags);
    if (kind == RecordKind::Directory && !visitor.firstVisit(record, depth))
        return;
    Walk w{r, partitionStart, sectorsPerCluster, record, kind == RecordKind::Directory ? depth + 1 : depth};
    const int pos = findAttributeFromFirst(rec, {attrAttributeList, attrFileName}, cursor::kWalker);
    if (pos >= 0 && attributeType(rec, pos) == attrAttributeList) {
        walkAttributeList(w, visitor, image, pos);
        return;
    }
    const FileNameInfo fn = pos >= 0 ? readFileNameAt(rec, pos) : FileNameInfo{};
    const QString name = visitor.nameOf(fn, flags);
    if (kind == RecordKind::File)
        visitor.file(record, name, &image, 0);
    else if (kind == RecordKind::Directory)
        walkDirectory(w, visitor, image, pos, name);
}

void ergodicIndexAllocation(Recovery &r, uint64_t partitionStart, int sectorsPerCluster, uint32_t extensionRecord,
                            uint32_t dirRecord, WalkVisitor &children, int depth)
{
    MftRecordImage image;
    if (!readMftRecord(r, extensionRecord, image))
        return;
    const int alloc = indexAttributeIn(image, attrIndexAllocation);
    if (alloc < 0)
        return;
    forEachIndexAllocationChild(RecoveryVolume(r, partitionStart, sectorsPerCluster), image.view(), alloc, dirRecord,
                                childrenTo(children, depth));
}

void ergodicIndexRoot(Recovery &r, uint64_t partitionStart, int sectorsPerCluster, uint32_t extensionRecord,
                      uint32_t dirRecord, WalkVisitor &children, int depth)
{
    (void)partitionStart;
    (void)sectorsPerCluster;
    MftRecordImage image;
    if (!readMftRecord(r, extensionRecord, image))
        return;
    const int root = indexAttributeIn(image, attrIndexRoot);
    if (root < 0)
        return;
    forEachIndexRootChild(image.view(), root, dirRecord, childrenTo(children, depth));
}

QString readListedFileName(Recovery &r, uint32_t listedRecord, uint16_t *flags)
{
    MftRecordImage image;
    if (!readMftRecord(r, listedRecord, image))
        return {};
    const ByteView rec = image.view();
    if (flags)
        *flags = recordFlags(rec);
    AttributeCursor c(rec, cursor::kWholeRecord);
    if (!c.nextOf({attrFileName}))
        return c.endedAtMarker() ? kNoFileName : QString();
    return readFileNameAt(rec, c.position()).name;
}
