#include "tree/ItemBuilder.h"

#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "session/RawReader.h"
#include "ntfs/RecordAttributes.h"
#include "ntfs/FileName.h"
#include "ntfs/FileTimeText.h"
#include "ntfs/MftRecord.h"
#include "state/RecoveryVolume.h"
#include "tree/RecycleNames.h"
#include "tree/TreeRows.h"
#include "state/Recovery.h"
#include "state/MftRecordReads.h"

#include "tree/NodeModel.h"

namespace {

const QString kNoFileName = QStringLiteral("找不到30属性");

RowTexts datesOf(const FileNameInfo &fn)
{
    RowTexts texts;
    if (fn.found) {
        texts.created = creationDateText(fn.created);
        texts.lastAccess = lastAccessText(fn.accessed);
        texts.modified = shownSecondsOfNtfs(fn.modified);
    }
    return texts;
}

// Size of a file record: its $DATA within nine steps of the first attribute, else 0.
uint64_t fileSizeOf(const ByteView &rec)
{
    const int data = findAttributeFromFirst(rec, {attrData}, cursor::kItemSize);
    return data < 0 ? 0 : attributeDataSize(rec, data);
}

// The row of a child record: a file row with its size, a folder row (read marker "N"; the root
// adds none), nothing for other records. `size` is asked for file rows only.
template <typename SizeOf>
Node appendChildRow(Recovery &r, Node parentItem, uint16_t flags, uint32_t record, const QString &name,
                    RowTexts texts, SizeOf size)
{
    switch (recordKindOf(flags)) {
    case RecordKind::File:
        texts.setSize(size());
        return appendFileRow(r, parentItem, name, record, texts);
    case RecordKind::Directory:
        if (record != kRootRecord)
            appendFolderRow(r, parentItem, name, record, QStringLiteral("N"), texts);
        break;
    case RecordKind::Other:
        break;
    }
    return {};
}

// Marks a file row whose non-resident $DATA at `pos` of `rec` has a run in an area of the image
// never read from the failing disk.
void markIfDataUnread(Recovery &r, Node row, const ByteView &rec, int pos, uint64_t partitionStart,
                      int sectorsPerCluster)
{
    if (!row || pos < 0 || !isNonResident(rec, pos) || !openDiskPartlyRescued(r))
        return;
    const size_t runList = size_t(pos) + rec.u16(size_t(pos) + 0x20);
    for (const FileRun &run : decodeFileRuns(rec, runList, partitionStart, sectorsPerCluster)) {
        const uint64_t bytes = uint64_t(run.clusterCount) * uint64_t(sectorsPerCluster) * 512;
        if (!run.sparse && bytes > 0 && !diskBytesRescued(r, run.startSector * 512, bytes)) {
            markUnreadData(r, row);
            return;
        }
    }
}

// One row for a child whose attributes an attribute list spreads over several records: its name
// for the entry, its dates and the size of its unnamed $DATA, from whichever record holds them.
void buildListedChildItem(Recovery &r, Node parentItem, uint64_t partitionStart, const MftRecordImage &image,
                          uint32_t record, int sectorsPerCluster, const QString &entryName)
{
    const RecordAttributes attrs =
        RecordAttributes::read(RecoveryVolume(r, partitionStart, sectorsPerCluster), record, image);
    noteExtensionFailures(r, attrs, record);
    const FileNameInfo fn = fileNameOf(attrs, entryName);
    const QString name = shownChildName(r, fn.found ? fn.name : kNoFileName, fn.parentRecord, partitionStart,
                                        sectorsPerCluster);
    const PlacedAttribute *data = attrs.primary(attrData);
    const Node row = appendChildRow(r, parentItem, recordFlags(image.view()), record, name, datesOf(fn),
                                    [&] { return data ? attributeDataSize(data->rec(), data->pos) : 0; });
    if (data)
        markIfDataUnread(r, row, data->rec(), data->pos, partitionStart, sectorsPerCluster);
}

// The record's first $FILE_NAME (DOS rule), or, for a record with several hard-link names, the
// later one named like the index entry that leads to it.
FileNameInfo fileNameForEntry(const ByteView &rec, const QString &entryName)
{
    const int first = findAttributeFromFirst(rec, {attrFileName}, {});
    const FileNameInfo fn = readFileNameAt(rec, first);
    if (!fn.found || entryName.isEmpty() || fn.name == entryName)
        return fn;
    for (int pos = findAttribute(rec, fn.attrPos, {attrFileName}, {}); pos >= 0;
         pos = findAttribute(rec, pos, {attrFileName}, {})) {
        const FileNameInfo other = readFileNameAt(rec, pos);
        if (other.name == entryName && other.nameSpace != kDosNamespace)
            return other;
        if (other.attrPos > pos)
            pos = other.attrPos;
    }
    return fn;
}

} // namespace

void buildChildItem(Recovery &r, Node parentItem, uint64_t partitionStart, uint32_t record,
                    int sectorsPerCluster, int expand, const QString &entryName)
{
    Q_UNUSED(expand);
    ++r.mftRecordsDone;
    r.ui.step(r.mftRecordsDone);
    MftRecordImage image;
    if (!parentItem || !readMftRecord(r, record, image))
        return;
    const ByteView rec = image.view();
    const int early = findAttributeFromFirst(rec, {attrAttributeList, attrFileName}, cursor::kItemEarly);
    if (early >= 0 && attributeType(rec, early) == attrAttributeList) {
        buildListedChildItem(r, parentItem, partitionStart, image, record, sectorsPerCluster, entryName);
        return;
    }
    const FileNameInfo fn = fileNameForEntry(rec, entryName);
    const QString name = fn.found ? shownChildName(r, fn.name, fn.parentRecord, partitionStart, sectorsPerCluster)
                                  : QString();
    const Node row =
        appendChildRow(r, parentItem, recordFlags(rec), record, name, datesOf(fn), [&] { return fileSizeOf(rec); });
    markIfDataUnread(r, row, rec, findAttributeFromFirst(rec, {attrData}, cursor::kItemSize), partitionStart,
                     sectorsPerCluster);
}

void appendDataRecordRow(Recovery &r, Node parentItem, uint32_t record, const QString &fileName,
                         int baseRecord)
{
    MftRecordImage image;
    if (!parentItem || !readMftRecord(r, record, image))
        return;
    const int data = findAttributeFromFirst(image.view(), {attrData}, cursor::kFirstTen);
    if (data < 0)
        return;
    RowTexts texts;
    texts.setSize(attributeDataSize(image.view(), data));
    appendFileRow(r, parentItem, fileName, uint32_t(baseRecord), texts);
}
