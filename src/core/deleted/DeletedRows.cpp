#include "deleted/DeletedRows.h"

#include "ntfs/FileTimeText.h"
#include "tree/TreeModel.h"
#include "state/Recovery.h"

#include <QStandardItem>
#include <QStandardItemModel>

namespace {

void makeFolderCheckable(QStandardItem *item)
{
    item->setCheckable(true);
    item->setAutoTristate(true);
}

} // namespace

QStandardItem *appendDeletedTopRow(Recovery &r, const QString &text, uint64_t partitionStart,
                                   uint64_t mftFirstSector, int sectorsPerCluster)
{
    auto *item = new QStandardItem(r.ui.folderIcon(), text);
    const int row = r.model->rowCount();
    r.model->appendRow(item);
    r.model->setItem(row, colPartitionStart, new QStandardItem(QString::number(partitionStart)));
    r.model->setItem(row, colFileSystem, new QStandardItem(QStringLiteral("NTFS")));
    r.model->setItem(row, colMftStart, new QStandardItem(QString::number(mftFirstSector - partitionStart)));
    r.model->setItem(row, colClusterSize, new QStandardItem(QString::number(sectorsPerCluster)));
    makeFolderCheckable(item);
    return item;
}

RecordRows::RecordRows() : readMark_(new QStandardItem(QStringLiteral("Y"))) {}

RecordRows::~RecordRows()
{
    qDeleteAll(prototypes_);
    delete readMark_;
}

QStandardItem *RecordRows::prototype(const QIcon &icon, bool folder)
{
    // One per file type in practice; an interface that made a new icon for every row would
    // otherwise grow the set without bound.
    constexpr int kMostPrototypes = 512;
    const QPair<qint64, bool> key = qMakePair(icon.cacheKey(), folder);
    if (prototypes_.size() >= kMostPrototypes && !prototypes_.contains(key)) {
        qDeleteAll(prototypes_);
        prototypes_.clear();
    }
    QStandardItem *&item = prototypes_[key];
    if (!item) {
        // A text of its own gives the copies a display slot to overwrite in place.
        item = new QStandardItem(icon, QStringLiteral("-"));
        if (folder)
            makeFolderCheckable(item);
        else
            item->setCheckable(true);
    }
    return item;
}

QStandardItem *RecordRows::append(QStandardItem *parent, const QIcon &icon, const QString &text, bool folder,
                                  const QString *sizeText, uint32_t record, RecordTimes times)
{
    // The row is complete before it joins the model: one insertion, no change signals per cell.
    QStandardItem *item = prototype(icon, folder)->clone();
    item->setText(text);
    QList<QStandardItem *> row;
    row.reserve(colLastAccess + 1);
    row << item;
    while (row.size() <= colRead)
        row << nullptr;
    if (sizeText)
        row[colSize] = new QStandardItem(*sizeText);
    if (times.created != 0)
        row[colCreated] = new QStandardItem(creationDateText(times.created));
    if (times.accessed != 0) {
        while (row.size() <= colLastAccess)
            row << nullptr;
        row[colLastAccess] = new QStandardItem(lastAccessText(times.accessed));
    }
    row[colRecord] = new QStandardItem(QString::number(record));
    row[colRead] = readMark_->clone();
    parent->appendRow(row);
    return item;
}

QStandardItem *appendRecordRow(QStandardItem *parent, const QIcon &icon, const QString &text, bool folder,
                               const QString *sizeText, uint32_t record)
{
    return RecordRows().append(parent, icon, text, folder, sizeText, record);
}

QStandardItem *appendLostFolderRow(Recovery &r, QStandardItem *parent, uint32_t record)
{
    auto *item = new QStandardItem(r.ui.folderIcon(), QString::number(record));
    parent->appendRow(item);
    makeFolderCheckable(item);
    return item;
}
