#include "tree/ItemBuilder.h"

#include "ntfs/Attribute.h"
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
void appendChildRow(Recovery &r, Node parentItem, uint16_t flags, uint32_t record, const QString &name,
                    RowTexts texts, SizeOf size)
{
    switch (recordKindOf(flags)) {
    case RecordKind::File:
        texts.size = sizeColumnText(size());
        appendFileRow(r, parentItem, name, record, texts);
        break;
    case RecordKind::Directory:
        if (record != kRootRecord)
            appendFolderRow(r, parentItem, name, record, QStringLiteral("N"), texts);
        break;
    case RecordKind::Other:
        break;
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
    appendChildRow(r, parentItem, recordFlags(image.view()), record, name, datesOf(fn), [&] {
        const PlacedAttribute *data = attrs.primary(attrData);
        return data ? attributeDataSize(data->rec(), data->pos) : 0;
    });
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
    appendChildRow(r, parentItem, recordFlags(rec), record, name, datesOf(fn), [&] { return fileSizeOf(rec); });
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
    texts.size = sizeColumnText(attributeDataSize(image.view(), data));
    appendFileRow(r, parentItem, fileName, uint32_t(baseRecord), texts);
}
