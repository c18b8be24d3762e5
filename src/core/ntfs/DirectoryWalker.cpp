#include "ntfs/DirectoryWalker.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeList.h"
#include "ntfs/FileName.h"
#include "ntfs/IndexWalk.h"
#include "ntfs/ItemBuilder.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RecycleNames.h"
#include "deleted/RecycleNaming.h"
#include "ntfs/TreeRows.h"
#include "output/Extraction.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"

#include <QSet>
#include <QStandardItem>

namespace {

// What a walk does with the records it meets; the mode flags are read here only.
enum class WalkMode { Listing, Copy, Preview, Sizing };

WalkMode walkModeOf(const Recovery &r)
{
    if (r.copyMode)
        return WalkMode::Copy;
    if (r.fileRunMode)
        return WalkMode::Preview;
    if (r.sizingMode)
        return WalkMode::Sizing;
    return WalkMode::Listing;
}

// The arguments of one ergodicRecord call.
struct Walk {
    QStandardItem *parentItem;
    uint64_t partitionStart;
    uint32_t record;
    int sectorsPerCluster;
    int expand;
    QString &destPath;
    int depth;
};

// Directories a copy, preview or size walk has entered since its start (depth 0). A damaged index
// can name a folder again (itself, an ancestor, a folder met elsewhere); each folder is walked
// once, so such a walk ends instead of repeating without bound.
bool firstVisitOfDirectory(uint32_t record, int depth)
{
    static QSet<uint32_t> walked;
    if (depth == 0)
        walked.clear();
    if (walked.contains(record))
        return false;
    walked.insert(record);
    return true;
}

// Searches of the walker stop at offset 1000 of the record.
AttributeSearch walkerSearch()
{
    AttributeSearch limits;
    limits.maxPosition = 1000;
    return limits;
}

// The record's own name, with the recycle-bin naming: "$RECYCLE.BIN" gets "回收站"; a "$R" name
// becomes the name stored in its "$I" sibling (found in the parent's index when the record is in
// use, among the recycle-bin records of the deleted-file scan otherwise).
QString ownName(Recovery &r, const Walk &w, const FileNameInfo &fn, uint16_t flags)
{
    if (!fn.found)
        return {};
    QString name = fn.name;
    if (name == QLatin1String("$RECYCLE.BIN"))
        return name + QStringLiteral("回收站");
    if (!name.startsWith(QLatin1String("$R")))
        return name;
    if (!isInUse(flags))
        return recycleNameOfDeleted(r, name);
    const QString infoName = recycleInfoName(name);
    const int32_t info = findChildByName(r, infoName, fn.parentRecord, w.partitionStart, w.sectorsPerCluster);
    if (info > 0) {
        const QString stored = readRecycleInfo(r, uint32_t(info), infoName);
        if (!stored.isEmpty())
            name = stored;
    }
    return name;
}

// The row the children of a listed directory go under.
QStandardItem *listingParent(Recovery &r, const Walk &w, const QString &name)
{
    if (w.record != kRootRecord && w.expand == 0)
        return appendFolderRow(r, w.parentItem, name, w.record, QStringLiteral("Y"));
    w.parentItem->setCheckable(true);
    w.parentItem->setUserTristate(true);
    return w.parentItem;
}

// Children of a directory: listed as rows under `childParent`, or walked in the other modes.
ChildVisitor childHandler(Recovery &r, const Walk &w, QStandardItem *childParent)
{
    if (walkModeOf(r) == WalkMode::Listing)
        return [&r, &w, childParent](uint32_t child, const QString &entryName) {
            buildChildItem(r, childParent, w.partitionStart, child, w.sectorsPerCluster, w.expand, entryName);
        };
    return [&r, &w](uint32_t child, const QString &) {
        QString childPath = w.destPath;
        ergodicRecord(r, w.parentItem, w.partitionStart, child, w.sectorsPerCluster, w.expand, childPath, w.depth);
    };
}

// File branch. Copy, preview and sizing of the file's data belong to the output operations.
void walkFile(Recovery &r, const Walk &w, const QString &name, const MftRecordImage *image = nullptr)
{
    switch (walkModeOf(r)) {
    case WalkMode::Listing:
        if (w.expand == 0 && w.parentItem)
            appendFileRow(r, w.parentItem, name, w.record);
        break;
    case WalkMode::Copy:
    case WalkMode::Preview:
        if (image)
            walkerFileData(r, *image, name, w.partitionStart, w.sectorsPerCluster, w.destPath);
        break;
    case WalkMode::Sizing:
        break;
    }
}

// Directory branch: the $INDEX_ROOT after the $FILE_NAME, then the $INDEX_ALLOCATION right after it.
void walkDirectory(Recovery &r, const Walk &w, const MftRecordImage &image, int fnPos, const QString &name)
{
    const WalkMode mode = walkModeOf(r);
    if (mode == WalkMode::Preview)
        return;
    if (mode == WalkMode::Copy)
        w.destPath = walkerCopyFolder(r, w.destPath, name);
    QStandardItem *childParent = w.parentItem;
    if (mode == WalkMode::Listing) {
        if (!w.parentItem)
            return;
        childParent = listingParent(r, w, name);
    }
    const ByteView rec = image.view();
    const int start = fnPos >= 0 ? fnPos : firstAttributeOffset(rec);
    const int root = findAttribute(rec, start, {attrIndexRoot}, walkerSearch());
    if (root < 0)
        return;
    const auto take = childHandler(r, w, childParent);
    forEachIndexRootChild(rec, root, w.record, take);
    const int64_t next = int64_t(root) + attributeLength(rec, root);
    if (next >= int64_t(kMftRecordSize) || attributeType(rec, int(next)) != attrIndexAllocation)
        return;
    forEachIndexAllocationChild(r, rec, int(next), w.partitionStart, w.sectorsPerCluster, w.record, take);
}

// Attribute-list branch: the name from the listed $FILE_NAME record, then the data or the index
// from the records the list names.
void walkAttributeList(Recovery &r, const Walk &w, const MftRecordImage &image, int listPos)
{
    const ByteView rec = image.view();
    const ListedParts parts =
        listedPartsOf(readAttributeList(r, rec, listPos, w.partitionStart, w.sectorsPerCluster));
    if (!parts.valid)
        return;
    const QString name =
        readListedFileName(r, w.parentItem, w.partitionStart, parts.fileName, w.sectorsPerCluster, 0, int(w.record));
    const RecordKind kind = recordKindOf(recordFlags(rec));
    if (kind == RecordKind::File) {
        if (walkModeOf(r) == WalkMode::Copy && parts.data)
            handleDataRecord(r, w.parentItem, w.partitionStart, parts.data, w.sectorsPerCluster, w.expand, w.destPath,
                             name, int(w.record));
        else
            walkFile(r, w, name);
        return;
    }
    if (kind != RecordKind::Directory || walkModeOf(r) == WalkMode::Preview)
        return;
    Walk inner = w;
    if (walkModeOf(r) == WalkMode::Copy)
        w.destPath = walkerCopyFolder(r, w.destPath, name);
    if (walkModeOf(r) == WalkMode::Listing) {
        if (!w.parentItem)
            return;
        inner.parentItem = listingParent(r, w, name);
        inner.expand = 1;
    }
    if (parts.indexRoot)
        ergodicIndexRoot(r, inner.parentItem, w.partitionStart, parts.indexRoot, w.sectorsPerCluster, inner.expand,
                         w.destPath, w.depth, w.record, name);
    if (parts.indexAllocation)
        ergodicIndexAllocation(r, inner.parentItem, w.partitionStart, parts.indexAllocation, w.sectorsPerCluster,
                               inner.expand, w.destPath, w.depth, w.record, name);
}

// The extension record holding one index attribute of directory `dirRecord`.
int indexAttributeIn(const MftRecordImage &image, uint32_t type)
{
    AttributeSearch limits;
    limits.maxSteps = 10;
    limits.examineStart = true;
    return findAttributeFromFirst(image.view(), {type}, limits);
}

} // namespace

void ergodicRecord(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t record,
                   int sectorsPerCluster, int expand, QString &destPath, int depth)
{
    if ((r.copyMode && r.copyCancelled) || depth > kMaxWalkDepth)
        return;
    const MftReadAhead readAhead(r);
    MftRecordImage image;
    if (!readMftRecord(r, record, image))
        return;
    const ByteView rec = image.view();
    const uint16_t flags = recordFlags(rec);
    const RecordKind kind = recordKindOf(flags);
    if (kind == RecordKind::Directory && walkModeOf(r) != WalkMode::Listing && !firstVisitOfDirectory(record, depth))
        return;
    Walk w{parentItem, partitionStart, record, sectorsPerCluster, expand, destPath, depth};
    if (kind == RecordKind::Directory)
        ++w.depth;
    const int pos = findAttributeFromFirst(rec, {attrAttributeList, attrFileName}, walkerSearch());
    if (pos >= 0 && attributeType(rec, pos) == attrAttributeList) {
        walkAttributeList(r, w, image, pos);
        return;
    }
    const FileNameInfo fn = pos >= 0 ? readFileNameAt(rec, pos) : FileNameInfo{};
    const QString name = ownName(r, w, fn, flags);
    if (kind == RecordKind::File)
        walkFile(r, w, name, &image);
    else if (kind == RecordKind::Directory)
        walkDirectory(r, w, image, pos, name);
}

void ergodicIndexAllocation(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t extensionRecord,
                            int sectorsPerCluster, int expand, QString &destPath, int depth, uint32_t dirRecord,
                            const QString &name)
{
    Q_UNUSED(name);
    MftRecordImage image;
    if (!readMftRecord(r, extensionRecord, image))
        return;
    const int alloc = indexAttributeIn(image, attrIndexAllocation);
    if (alloc < 0)
        return;
    Walk w{parentItem, partitionStart, dirRecord, sectorsPerCluster, expand, destPath, depth};
    forEachIndexAllocationChild(r, image.view(), alloc, partitionStart, sectorsPerCluster, dirRecord,
                                childHandler(r, w, parentItem));
}

void ergodicIndexRoot(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t extensionRecord,
                      int sectorsPerCluster, int expand, QString &destPath, int depth, uint32_t dirRecord,
                      const QString &name)
{
    Q_UNUSED(name);
    MftRecordImage image;
    if (!readMftRecord(r, extensionRecord, image))
        return;
    const int root = indexAttributeIn(image, attrIndexRoot);
    if (root < 0)
        return;
    Walk w{parentItem, partitionStart, dirRecord, sectorsPerCluster, expand, destPath, depth};
    forEachIndexRootChild(image.view(), root, dirRecord, childHandler(r, w, parentItem));
}
