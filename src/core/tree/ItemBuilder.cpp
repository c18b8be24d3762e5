#include "tree/ItemBuilder.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeList.h"
#include "ntfs/FileName.h"
#include "ntfs/FileTimeText.h"
#include "ntfs/MftRecord.h"
#include "state/RecoveryVolume.h"
#include "tree/RecycleNames.h"
#include "tree/TreeRows.h"
#include "state/Recovery.h"
#include "state/MftRecordReads.h"

#include <QStandardItem>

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

// Size from the record holding the first $DATA of an attribute list (its first attribute too).
uint64_t listedDataSize(Recovery &r, uint32_t dataRecord)
{
    MftRecordImage image;
    if (!dataRecord || !readMftRecord(r, dataRecord, image))
        return 0;
    const int data = findAttributeFromFirst(image.view(), {attrData}, cursor::kWholeRecord);
    return data < 0 ? 0 : attributeDataSize(image.view(), data);
}

// The $FILE_NAME of `record` read through `readMftRecord`.
FileNameInfo listedFileName(Recovery &r, uint32_t record, uint16_t *flags = nullptr)
{
    MftRecordImage image;
    if (!readMftRecord(r, record, image))
        return {};
    if (flags)
        *flags = recordFlags(image.view());
    return readFileNameAt(image.view(), findAttributeFromFirst(image.view(), {attrFileName}, {}));
}

// The row of a child record: a file row with its size, a folder row (read marker "N"; the root
// adds none), nothing for other records. `size` is asked for file rows only.
template <typename SizeOf>
void appendChildRow(Recovery &r, QStandardItem *parentItem, uint16_t flags, uint32_t record, const QString &name,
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

// One row for a child whose attributes are spread by an attribute list.
void buildListedChildItem(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, const ByteView &rec,
                          int listPos, uint32_t record, int sectorsPerCluster)
{
    const ListedParts parts = listedPartsOf(readAttributeList(RecoveryVolume(r, partitionStart, sectorsPerCluster), rec, listPos));
    if (!parts.valid)
        return;
    const FileNameInfo fn = listedFileName(r, parts.fileName);
    const QString name = shownChildName(r, fn.found ? fn.name : kNoFileName, fn.parentRecord, partitionStart,
                                        sectorsPerCluster);
    appendChildRow(r, parentItem, recordFlags(rec), record, name, datesOf(fn),
                   [&] { return listedDataSize(r, parts.data); });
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

void buildChildItem(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t record,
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
        buildListedChildItem(r, parentItem, partitionStart, rec, early, record, sectorsPerCluster);
        return;
    }
    const FileNameInfo fn = fileNameForEntry(rec, entryName);
    const QString name = fn.found ? shownChildName(r, fn.name, fn.parentRecord, partitionStart, sectorsPerCluster)
                                  : QString();
    appendChildRow(r, parentItem, recordFlags(rec), record, name, datesOf(fn), [&] { return fileSizeOf(rec); });
}

void appendDataRecordRow(Recovery &r, QStandardItem *parentItem, uint32_t record, const QString &fileName,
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
