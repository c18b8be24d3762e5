#pragma once
// The whole tree as lines (what `velmo-cli scan` prints), and listing every unlisted folder.
#include "tree/Node.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct Recovery;

struct TreeLine {
    QStringList path; // column 0 names from the top-level row down
    QString size;     // column 1
    QString record;   // column 6
    QString mark;     // column 8
    QString verdict;  // column 10
    Node item = nullptr; // its column 0 cell
};

// Every row, depth first in model order.
QList<TreeLine> treeLines(const Recovery &r);
// The same rows handed one by one to `visit` (nothing is kept).
void forEachTreeLine(const Recovery &r, const std::function<void(const TreeLine &line)> &visit);

// Lists every folder still marked "N" as a double-click would, recursively. A folder whose
// record already appears among its ancestors of the same volume is not listed again, so a
// directory loop on a damaged disk cannot make the walk endless.
void expandAllFolders(Recovery &r);
