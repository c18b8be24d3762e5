#include "tree/TreeRows.h"

#include "disk/SizeText.h"
#include "tree/TreeModel.h"
#include "state/Recovery.h"

#include <QStandardItemModel>

namespace {

QStandardItem *textItem(const QString &text) { return text.isEmpty() ? nullptr : new QStandardItem(text); }

// Appends the row [col0, column items...] under `parent` in one insertion.
void appendRowItems(QStandardItem *parent, QStandardItem *name, const RowTexts &texts, uint32_t record,
                    const QString &readMarker)
{
    QList<QStandardItem *> row;
    row.reserve(kTreeColumns);
    for (int c = 0; c < kTreeColumns; ++c)
        row << nullptr;
    row[colName] = name;
    row[colSize] = textItem(texts.size);
    row[colCreated] = textItem(texts.created);
    row[colRecord] = new QStandardItem(QString::number(record));
    row[colRead] = textItem(readMarker);
    row[colLastAccess] = textItem(texts.lastAccess);
    int last = kTreeColumns - 1;
    while (last > 0 && !row[last])
        --last;
    parent->appendRow(row.mid(0, last + 1));
}

// A column 0 item; a null icon is not stored (rows without icons cost less).
QStandardItem *nameItem(const QIcon &icon, const QString &name)
{
    auto *item = new QStandardItem(name);
    if (!icon.isNull())
        item->setIcon(icon);
    return item;
}

} // namespace

QString cellText(const Recovery &r, const QStandardItem *item, int column)
{
    if (!item)
        return {};
    const QStandardItem *parent = item->parent();
    const QStandardItem *cell = parent ? parent->child(item->row(), column) : r.model->item(item->row(), column);
    return cell ? cell->text() : QString();
}

void setCellText(Recovery &r, const QStandardItem *item, int column, const QString &text)
{
    if (!item)
        return;
    QStandardItem *parent = item->parent();
    if (parent)
        parent->setChild(item->row(), column, new QStandardItem(text));
    else
        r.model->setItem(item->row(), column, new QStandardItem(text));
}

QStandardItem *volumeItemOf(const Recovery &r, const QStandardItem *item)
{
    if (!item)
        return nullptr;
    const QStandardItem *top = item;
    while (top->parent())
        top = top->parent();
    return r.model->item(top->row(), colName);
}

uint64_t volumePartitionStart(const Recovery &r, const QStandardItem *item)
{
    return cellText(r, volumeItemOf(r, item), colPartitionStart).toULongLong();
}

uint64_t volumeMftStart(const Recovery &r, const QStandardItem *item)
{
    return cellText(r, volumeItemOf(r, item), colMftStart).toULongLong();
}

int32_t volumeSectorsPerCluster(const Recovery &r, const QStandardItem *item)
{
    return cellText(r, volumeItemOf(r, item), colClusterSize).toInt();
}

QString volumeFileSystem(const Recovery &r, const QStandardItem *item)
{
    return cellText(r, volumeItemOf(r, item), colFileSystem);
}

uint32_t itemRecord(const Recovery &r, const QStandardItem *item)
{
    return uint32_t(cellText(r, item, colRecord).toInt());
}

QString itemReadMarker(const Recovery &r, const QStandardItem *item) { return cellText(r, item, colRead); }

void useVolumeRuns(Recovery &r, const QStandardItem *item)
{
    const QStandardItem *volume = volumeItemOf(r, item);
    if (!volume)
        return;
    const int row = volume->row();
    if (row < r.volumeRunSets.size()) {
        r.mftRuns.clear();
        r.mftRuns = r.volumeRunSets[row].runs;
    }
}

QStandardItem *appendVolumeRow(Recovery &r, const QIcon &icon, const QString &name)
{
    auto *item = nameItem(icon, name);
    item->setCheckable(true);
    item->setUserTristate(true);
    r.model->appendRow(item);
    return item;
}

QStandardItem *appendFolderRow(Recovery &r, QStandardItem *parent, const QString &name, uint32_t record,
                               const QString &readMarker, const RowTexts &texts)
{
    auto *item = nameItem(r.ui.folderIcon(), name);
    item->setCheckable(true);
    item->setUserTristate(true);
    if (r.newItemsChecked == 1)
        item->setCheckState(Qt::Checked);
    RowTexts folderTexts = texts;
    folderTexts.size.clear();
    appendRowItems(parent, item, folderTexts, record, readMarker);
    return item;
}

QStandardItem *appendFileRow(Recovery &r, QStandardItem *parent, const QString &name, uint32_t record,
                             const RowTexts &texts)
{
    auto *item = nameItem(r.ui.fileTypeIcon(name), name);
    item->setCheckable(true);
    if (r.newItemsChecked == 1)
        item->setCheckState(Qt::Checked);
    appendRowItems(parent, item, texts, record, QString());
    return item;
}

QString sizeColumnText(uint64_t bytes) { return bytes == 0 ? QString() : BytesToText(bytes); }
