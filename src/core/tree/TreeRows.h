#pragma once
// Rows of the tree model: makers for volume, folder and file rows following the column contract,
// and readers of the hidden columns (numbers are stored as decimal text).
#include "tree/Node.h"
#include <QIcon>
#include <QString>
#include <cstdint>
#include <optional>

struct Recovery;

// Text of column `column` in the row of `item` (any column item of the row); empty when absent.
QString cellText(const Recovery &r, Node item, int column);
// Sets column `column` of the row of `item` to a new text item (model's set-item for top-level
// rows, the parent's set-child otherwise).
void setCellText(Recovery &r, Node item, int column, const QString &text);

// The column 0 item of the top-level row above `item` (itself for a top-level item).
Node volumeItemOf(const Recovery &r, Node item);
// Own-row readers: record number (column 6) and read marker (column 8).
uint32_t itemRecord(const Recovery &r, Node item);
QString itemReadMarker(const Recovery &r, Node item);


// Appends a top-level volume row (icon and name); user-checkable and tristate.
Node appendVolumeRow(Recovery &r, const QIcon &icon, const QString &name);

// Texts of a child row made by the builders; empty texts leave their column unset.
struct RowTexts {
    QString size;         // column 1
    QString created;      // column 2
    QString lastAccess;   // column 9
    qint64 modified = NodeRow::kUnknownTime; // see NodeRow::modified
    std::optional<uint64_t> sizeBytes;       // the bytes `size` shows
    // Column 1 for a file of `bytes` bytes (sizeColumnText) with its byte count.
    void setSize(uint64_t bytes);
};

// Appends a folder row under `parent`: folder icon, name, record (column 6), read marker
// (column 8); user-checkable and tristate; checked when `newItemsChecked` is set.
Node appendFolderRow(Recovery &r, Node parent, const QString &name, uint32_t record,
                               const QString &readMarker, const RowTexts &texts = {});
// Appends a file row under `parent`: the file-type icon of the name, name, record (column 6);
// user-checkable; checked when `newItemsChecked` is set.
Node appendFileRow(Recovery &r, Node parent, const QString &name, uint32_t record,
                             const RowTexts &texts = {});

// Column 8 of a file whose data lies (partly) in areas of an image its mapfile marks never read
// from the failing disk: the copy counts those bytes unreadable.
extern const QString kUnreadDataMark;
// Marks the file row `item` so, unless its column 8 already holds a mark.
void markUnreadData(Recovery &r, Node item);

// Size text of column 1: BytesToText, empty for 0 bytes.
QString sizeColumnText(uint64_t bytes);
