/*
 * Creates volume, folder and file rows in the node model and reads or writes single cells by
 * column. Child rows share fillRowTexts, which puts the size, dates, record number and read marker
 * into their TreeColumn slots. The record is stored as decimal text and parsed back by itemRecord.
 * Every cell access goes through the item's own model, and `r` plays no part in it.
 */
#include "tree/TreeRows.h"

#include "disk/SizeText.h"
#include "tree/TreeModel.h"
#include "state/Recovery.h"

#include "tree/NodeModel.h"

namespace {

// Fills the child-row texts of `row` from `texts`, the record number and the read marker.
void fillRowTexts(NodeRow &row, const RowTexts &texts, uint32_t record, const QString &readMarker)
{
    row.texts[colSize] = texts.size;
    row.sizeBytes = texts.sizeBytes;
    row.texts[colCreated] = texts.created;
    row.texts[colRecord] = QString::number(record);
    row.texts[colRead] = readMarker;
    row.texts[colLastAccess] = texts.lastAccess;
    row.modified = texts.modified;
}

} // namespace

QString cellText(const Recovery &r, Node item, int column)
{
    if (!item)
        return {};
    (void)r;
    return item->model()->cellText(item->id(), column);
}

void setCellText(Recovery &r, Node item, int column, const QString &text)
{
    if (!item)
        return;
    (void)r;
    item->model()->setCellText(item->id(), column, text);
}

Node volumeItemOf(const Recovery &r, Node item)
{
    if (!item)
        return nullptr;
    Node top = item;
    // Climbs parents to the top-level row, then returns that row's column 0 node whichever column
    // `item` was in.
    while (top->parent())
        top = top->parent();
    (void)r;
    return Node(top.model(), top.id(), colName);
}

uint32_t itemRecord(const Recovery &r, Node item)
{
    // An empty or non-numeric cell parses as record 0.
    return uint32_t(cellText(r, item, colRecord).toInt());
}

QString itemReadMarker(const Recovery &r, Node item) { return cellText(r, item, colRead); }

Node appendVolumeRow(Recovery &r, const QIcon &icon, const QString &name)
{
    NodeRow row;
    row.name = name;
    row.icon = icon;
    row.tristate = true;
    return r.model->appendRow(row);
}

Node appendFolderRow(Recovery &r, Node parent, const QString &name, uint32_t record, const QString &readMarker,
                     const RowTexts &texts)
{
    NodeRow row;
    row.name = name;
    row.icon = r.ui.folderIcon();
    row.tristate = true;
    row.check = r.newItemsChecked == 1 ? Qt::Checked : Qt::Unchecked;
    // Folders show no size: only the size text is cleared, the other texts are kept.
    RowTexts folderTexts = texts;
    folderTexts.size.clear();
    fillRowTexts(row, folderTexts, record, readMarker);
    return r.model->appendRow(parent, row);
}

Node appendFileRow(Recovery &r, Node parent, const QString &name, uint32_t record, const RowTexts &texts)
{
    NodeRow row;
    row.name = name;
    row.icon = r.ui.fileTypeIcon(name);
    row.checkable = true;
    row.check = r.newItemsChecked == 1 ? Qt::Checked : Qt::Unchecked;
    // File rows start with an empty read marker, which markUnreadData can fill.
    fillRowTexts(row, texts, record, QString());
    return r.model->appendRow(parent, row);
}

const QString kUnreadDataMark = QStringLiteral("缺");

void markUnreadData(Recovery &r, Node item)
{
    // A cell that already holds a marker is left as it is, tooltip included.
    if (!item || !cellText(r, item, colRead).isEmpty())
        return;
    setCellText(r, item, colRead, kUnreadDataMark);
    item->setToolTip(QStringLiteral("部分数据在镜像中没有读出（映射文件中未完成的区域），复制时按读不出计"));
}

// Example: 0 bytes gives an empty cell rather than a zero size.
QString sizeColumnText(uint64_t bytes) { return bytes == 0 ? QString() : BytesToText(bytes); }

void RowTexts::setSize(uint64_t bytes)
{
    // Text and byte count are set together, so sizeBytes, which factsOf reads, matches the shown
    // text.
    size = sizeColumnText(bytes);
    sizeBytes = bytes;
}
