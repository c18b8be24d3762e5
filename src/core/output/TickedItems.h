#pragma once
// Reading the tree for the size computation and the copy: columns of an item's row and of its
// volume row, and the choice of the records a ticked item stands for.
#include "tree/Node.h"
#include <QString>
#include <cstdint>
#include <functional>

struct Recovery;

// Text of column `column` of the item's row ("" when absent).
QString rowText(const Recovery &r, Node item, int column);
// The volume row (top-level ancestor) of an item.
Node topLevelItemOf(Node item);
bool isFolderItem(Node item); // tristate: a folder or volume row
bool isFileRow(Node item);    // a file: checkable, not a folder
// The two special roots whose children are walked through the model.
bool isSpecialRootName(const QString &name);

// The NTFS volume of a ticked item, from its volume row's source (ntfs false for other sources).
struct VolumeOfItem {
    bool ntfs = false;
    uint64_t partitionStart = 0;
    int sectorsPerCluster = 0;
};
VolumeOfItem volumeOf(Node item);

// How a source takes part in the walk of the ticked rows below a row.
struct TickedRowSteps {
    // Whether the walk may go on (checked before every row).
    std::function<bool()> goOn;
    // A ticked row handed over whole: a file, or a folder `takesWhole` says the source reads with
    // everything below it.
    std::function<void(Node item)> take;
    // Whether a ticked folder row is taken whole rather than walked row by row (none: walked).
    std::function<bool(Node folder)> takesWhole;
    // Entering a folder walked row by row (false: it is left out), and leaving it.
    std::function<bool(Node folder)> enter;
    std::function<void(Node folder)> leave;
    int maxDepth = 1024;
};

// The one walk of the ticked rows below `item`, for every source: unticked rows are passed over,
// partly ticked folders walked row by row, ticked folders taken whole or walked (always walked
// under a filter, whose folders hold only the rows shown), ticked files taken. Events are
// processed once per row.
void walkTickedRows(Recovery &r, Node item, const TickedRowSteps &steps, int depth = 0);

// How the ticked items of an NTFS volume are handed over.
struct TickedVisitor {
    // Whether the walk may go on (checked before every child item).
    std::function<bool()> goOn;
    // A ticked record to handle whole (a folder with its content on disk, or a file).
    std::function<void(uint32_t record, const VolumeOfItem &volume)> record;
    // Entering / leaving a folder item whose children are walked through the model.
    std::function<void(Node folder)> enter;
    std::function<void(Node folder)> leave;
};

// State of one walk over the ticked rows, shared by its rows: once a special root has been met,
// ticked folders are descended through the model instead of being handed over whole.
struct TickedWalk {
    bool descendTickedFolders = false;
};

// The walk of top-level row `row`: makes the row's source current and hands over what is
// ticked in it (root record 5 of a ticked volume, the children of a "格" volume, the model walk of
// special roots and partially ticked rows).
void visitTickedTopLevelRow(Recovery &r, int row, const TickedVisitor &visitor, TickedWalk &walk);
