#include "deleted/DeletedRows.h"

#include "source/NtfsSource.h"

#include "ntfs/FileTimeText.h"
#include "tree/TreeModel.h"
#include "state/Recovery.h"

#include "tree/NodeModel.h"

Node appendDeletedTopRow(Recovery &r, const QString &text, uint64_t partitionStart, uint64_t mftFirstSector,
                         int sectorsPerCluster)
{
    NodeRow row;
    row.name = text;
    row.icon = r.ui.folderIcon();
    row.autoTristate = true;
    row.texts[colPartitionStart] = QString::number(partitionStart);
    row.texts[colFileSystem] = QStringLiteral("NTFS");
    row.texts[colMftStart] = QString::number(mftFirstSector - partitionStart);
    row.texts[colClusterSize] = QString::number(sectorsPerCluster);
    const Node top = r.model->appendRow(row);
    setSourceOf(top, ntfsSourceOfScan(r, partitionStart, sectorsPerCluster));
    return top;
}

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000ULL;

// The shown second of a time whose texts can be made, else UINT64_MAX.
uint64_t shownSecond(uint64_t fileTime)
{
    return fileTime < (uint64_t(1) << 63) - kShownTimeShift ? (fileTime + kShownTimeShift) / kUnitsPerSecond
                                                            : UINT64_MAX;
}

} // namespace

QString RecordRows::createdText(uint64_t fileTime)
{
    const uint64_t second = shownSecond(fileTime);
    if (second == UINT64_MAX)
        return creationDateText(fileTime);
    if (second / 86400 != createdDay_) {
        createdDay_ = second / 86400;
        created_ = creationDateText(fileTime);
    }
    return created_;
}

QString RecordRows::accessedText(uint64_t fileTime)
{
    const uint64_t second = shownSecond(fileTime);
    if (second == UINT64_MAX)
        return lastAccessText(fileTime);
    if (second != accessedSecond_) {
        accessedSecond_ = second;
        accessed_ = lastAccessText(fileTime);
    }
    return accessed_;
}

Node RecordRows::append(Node parent, const QIcon &icon, const QString &text, bool folder, const QString *sizeText,
                        uint32_t record, RecordTimes times, uint64_t sizeBytes)
{
    NodeRow row;
    row.name = text;
    row.icon = icon;
    row.checkable = true;
    row.autoTristate = folder;
    if (sizeText) {
        row.texts[colSize] = *sizeText;
        row.sizeBytes = sizeBytes;
    }
    if (times.created != 0)
        row.texts[colCreated] = createdText(times.created);
    if (times.accessed != 0)
        row.texts[colLastAccess] = accessedText(times.accessed);
    row.modified = shownSecondsOfNtfs(times.modified);
    row.texts[colRecord] = QString::number(record);
    row.texts[colRead] = QStringLiteral("Y");
    return parent.model()->appendRow(parent, row);
}

Node appendRecordRow(Node parent, const QIcon &icon, const QString &text, bool folder, const QString *sizeText,
                     uint32_t record, uint64_t sizeBytes)
{
    return RecordRows().append(parent, icon, text, folder, sizeText, record, {}, sizeBytes);
}

Node appendLostFolderRow(Recovery &r, Node parent, uint32_t record)
{
    NodeRow row;
    row.name = QString::number(record);
    row.icon = r.ui.folderIcon();
    row.autoTristate = true;
    return r.model->appendRow(parent, row);
}
