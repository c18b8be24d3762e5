#include "deleted/ReformattedRoot.h"

#include "deleted/DeletedRows.h"
#include "deleted/MftSequentialReader.h"
#include "disk/SizeText.h"
#include "ntfs/Attribute.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "tree/TreeModel.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"

#include "tree/NodeModel.h"

namespace {

constexpr int kEventsEvery = 1000;
constexpr int kEventsAt = 847;

// Position of the first $FILE_NAME after the first attribute; -1 when there is none.
int findRootFileName(const ByteView &rec)
{
    return findAttributeFromFirst(rec, {attrFileName}, {});
}

// All `length` units of a name, zero units included; at least one unit.
QString wholeName(const ByteView &rec, size_t pos, int length)
{
    QString name;
    const int units = length > 0 ? length : 1;
    for (int i = 0; i < units && rec.has(pos + 2 * size_t(i), 2); ++i)
        name.append(QChar(rec.u16(pos + 2 * size_t(i))));
    return name;
}

// Size of the $DATA among the first attribute and the nine after it; 0 without one.
uint64_t rootFileSize(const ByteView &rec)
{
    const int pos = findAttributeFromFirst(rec, {attrData}, cursor::kFirstTen);
    if (pos < 0)
        return 0;
    return isNonResident(rec, pos) ? nonResidentRealSize(rec, pos) : residentValueLength(rec, pos);
}

void addRootFileRow(Recovery &r, Node parent, const QString &name, uint64_t size, uint32_t record)
{
    NodeRow row;
    row.name = name;
    row.icon = r.ui.fileTypeIcon(name);
    row.checkable = true;
    row.texts[colSize] = size == 0 ? QString() : BytesToText(size);
    row.sizeBytes = size;
    row.texts[colRecord] = QString::number(record);
    r.model->appendRow(parent, row);
}

void addRootFolderRow(Recovery &r, Node parent, const QString &name, uint32_t record)
{
    NodeRow row;
    row.name = name;
    row.icon = r.ui.folderIcon();
    row.autoTristate = true;
    row.texts[colRecord] = QString::number(record);
    row.texts[colRead] = QStringLiteral("N");
    r.model->appendRow(parent, row);
}

void listRootRecord(Recovery &r, Node partitionItem, uint8_t *record, uint32_t position)
{
    const size_t size = mftRecordBytes(r);
    if (!ByteView(record, size).equals(0, "FILE", 4))
        return;
    applyUpdateSequence(record, size, UpdateSequenceKind::MftRecord);
    const ByteView rec(record, size);
    const uint32_t number = recordNumberAt(rec, position);
    const uint16_t flags = recordFlags(rec);

    const int fileName = findRootFileName(rec);
    if (fileName < 0)
        return;
    size_t value = size_t(residentValuePos(rec, fileName));
    if (rec.u32(value + kFnParent) != kRootRecord)
        return;
    if (rec.u8(value + kFnNamespace) == kDosNamespace)
        value = size_t(residentValuePos(rec, fileName + rec.u16(size_t(fileName) + 4)));
    const QString name = wholeName(rec, value + kFnName, rec.u8(value + kFnNameLength));

    if (flags == 0 || flags == 1 || flags == 9)
        addRootFileRow(r, partitionItem, name, rootFileSize(rec), number);
    else if (flags == 3 && number == kRootRecord)
        partitionItem->setAutoTristate(true), partitionItem->setCheckable(true);
    else if (flags == 3)
        addRootFolderRow(r, partitionItem, name, number);
}

} // namespace

void listReformattedRoot(Recovery &r, Node partitionItem)
{
    if (!partitionItem)
        return;
    int index = 0;
    ProgressTicker tick(r.ui, kEventsEvery, kEventsAt);
    readMftSequentially(
        r,
        [&](uint8_t *record, uint32_t position) {
            tick.at(uint64_t(index), index);
            ++index;
            listRootRecord(r, partitionItem, record, position);
        },
        [&](const MftRun &run, int) {
            r.ui.range(0, run.recordCount);
            index = 0;
        });
}
