#include "deleted/DeletedRows.h"

#include "ntfs/TreeModel.h"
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

QStandardItem *appendRecordRow(QStandardItem *parent, const QIcon &icon, const QString &text, bool folder,
                               const QString *sizeText, uint32_t record)
{
    auto *item = new QStandardItem(icon, text);
    const int row = parent->rowCount();
    parent->appendRow(item);
    if (sizeText)
        parent->setChild(row, colSize, new QStandardItem(*sizeText));
    parent->setChild(row, colRecord, new QStandardItem(QString::number(record)));
    parent->setChild(row, colRead, new QStandardItem(QStringLiteral("Y")));
    if (folder)
        makeFolderCheckable(item);
    else
        item->setCheckable(true);
    return item;
}

QStandardItem *appendLostFolderRow(Recovery &r, QStandardItem *parent, uint32_t record)
{
    auto *item = new QStandardItem(r.ui.folderIcon(), QString::number(record));
    parent->appendRow(item);
    makeFolderCheckable(item);
    return item;
}
