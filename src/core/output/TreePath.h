#pragma once
// Finding a tree row by its path: the column-0 names from the top-level row down, joined by "/".
#include "tree/Node.h"
#include <QString>

struct Recovery;

// The item at `path`, listing unlisted folders (read marker "N") on the way as a double-click
// would. Names may hold "/" themselves, so every child whose name starts the rest of the path is
// tried. Null when there is no such row.
Node findTreePath(Recovery &r, const QString &path);
