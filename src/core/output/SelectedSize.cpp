#include "output/SelectedSize.h"

#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/IndexEntry.h"
#include "ntfs/MftRecord.h"
#include "ntfs/MftChildren.h"
#include "ntfs/RecordAttributes.h"
#include "output/TickedItems.h"
#include "state/RecoveryVolume.h"
#include "state/Recovery.h"
#include "source/VolumeSource.h"
#include "tree/TreeModel.h"
#include "state/MftRecordReads.h"

#include "tree/NodeModel.h"
#include <unordered_set>
#include <vector>

namespace {

constexpr int kMaxDepth = 200;
constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileNameType = 0x30;
constexpr uint32_t kDataType = 0x80;
constexpr uint32_t kIndexRootType = 0x90;
constexpr uint32_t kIndexAllocationType = 0xA0;

bool firstVisitOfFolder(Recovery &r, uint32_t record, int depth);

uint64_t dataSizeAt(const ByteView &rec, int pos)
{
    return rec.u8(size_t(pos) + 0x08) ? rec.uintN(size_t(pos) + 0x30, 6) : rec.u16(size_t(pos) + 0x10);
}

QString progressText(const Recovery &r, const QString &lead)
{
    return lead + BytesToText(r.size.selectedBytes) + QStringLiteral(" 文件个数:") + QString::number(r.size.selectedCount);
}

// Status refresh every 17 records.
void showRunningTotal(Recovery &r)
{
    if (r.size.selectedCount % 17 != 8)
        return;
    r.ui.setStatusText(progressText(r, QStringLiteral("正在计算选中的文件大小：")));
    r.ui.processEvents();
}

// From the first attribute (examined too) the first attribute whose low 16 bits of type are
// `type` (the folder preset ends at 0x3F1); -1 when there is none.
int findTypeU16(const ByteView &rec, uint16_t type, const CursorLimits &limits)
{
    return findAttributeFromFirst(rec, {type}, limits);
}

// The INDEX_ROOT (type as u32), the first attribute included.
int findIndexRoot(const ByteView &rec, const CursorLimits &limits)
{
    return findAttributeFromFirst(rec, {kIndexRootType}, limits);
}

// The children of one folder's index met so far, and its index blocks that could not be read.
struct FolderSizing {
    std::unordered_set<uint32_t> sized;
    std::vector<uint64_t> unreadableBlocks;
};

void sizeChild(Recovery &r, uint32_t child, uint64_t start, int spc, int depth, FolderSizing *folder)
{
    if (folder)
        folder->sized.insert(child);
    sizeRecord(r, child, start, spc, depth);
}

// After an unreadable index block of folder `parent`: the children the $MFT's records name and
// the index did not give are sized too.
void completeFromMft(Recovery &r, FolderSizing &folder, uint32_t parent, uint64_t start, int spc, int depth)
{
    if (folder.unreadableBlocks.empty())
        return;
    const MftReadAhead readAhead(r);
    const RecoveryVolume volume(r, start, spc);
    int found = 0;
    for (const NamedChild &c : volume.volume().childrenByParent().of(parent)) {
        if (!r.size.sizeCalcEnabled)
            break;
        if (folder.sized.insert(c.record).second) {
            sizeRecord(r, c.record, start, spc, depth + 1);
            ++found;
        }
    }
    noteUnreadableIndexBlocks(r, parent, folder.unreadableBlocks, found);
}

// Entries of an INDEX_ROOT: every entry other than 0 and 5, not a DOS name, and (when
// `parent` >= 0) under that parent, is sized one level deeper.
void sizeIndexRootEntries(Recovery &r, const ByteView &rec, int rootPos, int64_t parent, uint64_t start, int spc,
                          int depth, FolderSizing *folder = nullptr)
{
    const int valuePos = rootPos + rec.u16(size_t(rootPos) + 0x14);
    walkIndexEntries(rec, indexRootEntriesBegin(rec, valuePos), indexRootEntriesEnd(rec, valuePos),
                     [&](const IndexEntry &e) {
                         if (e.childRecord == 0)
                             return false;
                         if (e.childRecord != kRootRecord && e.nameSpace != 2 &&
                             (parent < 0 || e.parentRecord == uint32_t(parent)))
                             sizeChild(r, e.childRecord, start, spc, depth + 1, folder);
                         return true;
                     });
}

// The index records of an INDEX_ALLOCATION at `pos`. `parent` >= 0: the folder's own allocation
// (entries of that parent only); -1: an allocation in an extension record.
void sizeIndexRecordsOfRuns(Recovery &r, const std::vector<DataRun> &runs, int64_t parent, uint64_t start, int spc,
                            int depth, FolderSizing *folder = nullptr)
{
    std::vector<uint8_t> block(kIndexRecordSize);
    for (const DataRun &run : runs) {
        if (run.sparse)
            break;
        const uint64_t blocks = ((run.length * uint64_t(spc)) / 2 + 3) / 4;
        const uint64_t first = runFirstSector(start, spc, run.lcn);
        for (uint64_t k = 0; k < blocks && r.size.sizeCalcEnabled; ++k) {
            if (!ReadDisk4K(r, first * 512 + k * kIndexRecordSize, block.data())) {
                if (folder)
                    folder->unreadableBlocks.push_back(first * 512 + k * kIndexRecordSize);
                continue;
            }
            const ByteView view(block.data(), block.size());
            if (!isIndexRecord(view))
                continue;
            applyUpdateSequence(block.data(), block.size(), UpdateSequenceKind::IndexRecord);
            walkIndexEntries(view, indexRecordEntriesBegin(view), indexRecordEntriesEnd(view), [&](const IndexEntry &e) {
                if (parent < 0 && e.childRecord == 0)
                    return isMftEntry(view, e);
                if (e.childRecord > 20 && e.nameSpace != 2 && (parent < 0 || e.parentRecord == uint32_t(parent)))
                    sizeChild(r, e.childRecord, start, spc, depth + 1, folder);
                return true;
            });
        }
    }
}

void sizeIndexRecords(Recovery &r, const ByteView &rec, int pos, int64_t parent, uint64_t start, int spc, int depth,
                      FolderSizing *folder = nullptr)
{
    sizeIndexRecordsOfRuns(r, decodeRunList(rec, size_t(pos) + rec.u16(size_t(pos) + 0x20)), parent, start, spc,
                           depth, folder);
}

// A record whose attributes an attribute list spreads over extension records: a file's size is
// its unnamed $DATA's; a folder's children are in its index root and in the index records of
// its allocation, whose runs are merged across the extents.
void sizeThroughAttributeList(Recovery &r, const MftRecordImage &image, uint32_t record, uint64_t start, int spc,
                              int depth)
{
    const RecordAttributes attrs = RecordAttributes::read(RecoveryVolume(r, start, spc), record, image);
    noteExtensionFailures(r, attrs, record);
    const RecordKind kind = recordKindOf(recordFlags(image.view()));
    if (kind == RecordKind::File) {
        if (const PlacedAttribute *data = attrs.primary(kDataType))
            r.size.selectedBytes += dataSizeAt(data->rec(), data->pos);
        return;
    }
    if (kind != RecordKind::Directory || !firstVisitOfFolder(r, record, depth))
        return;
    FolderSizing folder;
    if (const PlacedAttribute *root = attrs.primary(kIndexRootType))
        sizeIndexRootEntries(r, root->rec(), root->pos, record, start, spc, depth, &folder);
    const PlacedAttribute *alloc = attrs.primary(kIndexAllocationType);
    if (alloc && isNonResident(alloc->rec(), alloc->pos)) {
        r.size.selectedBytes += nonResidentRealSize(alloc->rec(), alloc->pos);
        sizeIndexRecordsOfRuns(r, attrs.mergedRuns(kIndexAllocationType), record, start, spc, depth, &folder);
    }
    completeFromMft(r, folder, record, start, spc, depth);
}

// Steps over the first attribute to the first ATTRIBUTE_LIST, FILE_NAME or end marker;
// the position of an ATTRIBUTE_LIST, else -1.
int findAttributeList(const ByteView &rec)
{
    AttributeCursor c(rec, cursor::kWalker);
    if (!c.nextOf({kAttributeList, kFileNameType}) || c.type() != kAttributeList)
        return -1;
    return c.position();
}

// A folder: its index allocation (size and index records), else the entries of its index root.
// False when it has neither (the running total is then not shown).
bool sizeFolder(Recovery &r, const ByteView &rec, uint32_t record, uint64_t start, int spc, int depth)
{
    // The entries of the index root count too when the index has grown into index records:
    // the root then still holds the keys that lead to its sub-nodes, and those are files.
    const int allocation = findTypeU16(rec, kIndexAllocationType, cursor::kSizeLow16Folder);
    const int root = findIndexRoot(rec, cursor::kWholeRecord);
    if (allocation < 0 && root < 0)
        return false;
    FolderSizing folder;
    if (root >= 0)
        sizeIndexRootEntries(r, rec, root, record, start, spc, depth, &folder);
    if (allocation >= 0 && rec.u8(size_t(allocation) + 0x08)) {
        r.size.selectedBytes += rec.uintN(size_t(allocation) + 0x30, 6);
        sizeIndexRecords(r, rec, allocation, record, start, spc, depth, &folder);
    }
    completeFromMft(r, folder, record, start, spc, depth);
    return true;
}

// Folders the current size walk has entered (a walk starts at depth 1). A damaged index can name
// a folder again (itself, an ancestor, a folder met elsewhere); each folder is sized once, so
// such a walk ends instead of repeating without bound.
bool firstVisitOfFolder(Recovery &r, uint32_t record, int depth)
{
    QSet<uint32_t> &sized = r.size.sizedFolders;
    if (depth <= 1)
        sized.clear();
    if (sized.contains(record))
        return false;
    sized.insert(record);
    return true;
}

} // namespace

void sizeRecord(Recovery &r, uint32_t record, uint64_t start, int spc, int depth)
{
    if (depth > kMaxDepth || !r.size.sizeCalcEnabled)
        return;
    r.ui.closePreview();
    MftRecordImage image;
    if (readMftRecord(r, record, image)) {
        const ByteView rec = image.view();
        ++r.size.selectedCount;
        if (rec.u16(0x14) > 0x3F2)
            return;
        const uint16_t flags = rec.u16(0x16);
        const int list = findAttributeList(rec);
        if (list >= 0) {
            sizeThroughAttributeList(r, image, record, start, spc, depth);
            return;
        }
        if (flags == 0 || flags == 1) {
            const int data = findTypeU16(rec, kDataType, cursor::kSizeLow16Folder);
            if (data < 0)
                return;
            r.size.selectedBytes += dataSizeAt(rec, data);
        } else if (flags == 2 || flags == 3) {
            if (!firstVisitOfFolder(r, record, depth) || !sizeFolder(r, rec, record, start, spc, depth))
                return;
        }
    }
    showRunningTotal(r);
}

SizeResult SelectedFileSize(Recovery &r)
{
    SizeResult result;
    if (r.idle == 0 || r.size.selectedBytes != 0)
        return result;
    r.idle = 0;
    r.ui.setStatusText(QStringLiteral("正在计算文件大小"));
    r.size.selectedCount = 0;

    TickedWalk walk;
    for (int row = 0; row < r.model->rowCount() && r.size.sizeCalcEnabled; ++row) {
        const Node top = r.model->item(row, colName);
        if (const SourceRef source = sourceOf(top))
            source->sizeTicked(r, top, walk);
    }

    result.ran = true;
    result.files = r.size.selectedCount;
    result.bytes = r.size.selectedBytes;
    result.stopped = r.size.sizeCalcEnabled == 0;
    result.text = progressText(r, QStringLiteral("计算完毕,选中的文件大小："));
    r.ui.setStatusText(result.text);
    r.idle = 1;
    r.size.sizeCalcEnabled = 1;
    return result;
}

void StopFileSize(Recovery &r)
{
    r.size.sizeCalcEnabled = 0;
}
