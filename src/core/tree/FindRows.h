#pragma once
// Finding rows of the tree by name: a case-insensitive glob ("*.jpg", "报告?.doc", "[ab]*").
#include "scan/TreeListing.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QString>

struct Recovery;

struct FoundRow {
    TreeLine line;               // the row as `velmo-cli scan` prints it, its full path first
    QPersistentModelIndex index; // its column 0 cell, to select it
};

// Lists every folder not yet listed (as expandAllFolders does), then returns the rows below the
// top-level rows whose name matches the glob `pattern`, in tree order: live, deleted and
// found-by-content rows alike. A blank pattern matches nothing.
QList<FoundRow> findRows(Recovery &r, const QString &pattern);
