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

// How the ticked items are handed over.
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

// The walk of the children of a partially ticked item (or of a special root): partially ticked
// folders are descended, ticked folders handed over whole (descended once `walk` says so),
// ticked files handed over. Events are processed once per child.
void visitTickedChildren(Recovery &r, Node item, const TickedVisitor &visitor, TickedWalk &walk);

// The walk of top-level row `row`: makes the row's source current and hands over what is
// ticked in it (root record 5 of a ticked volume, the children of a "格" volume, the model walk of
// special roots and partially ticked rows).
void visitTickedTopLevelRow(Recovery &r, int row, const TickedVisitor &visitor, TickedWalk &walk);
