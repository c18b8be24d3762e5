#include "ntfs/FolderExpand.h"

#include "state/Recovery.h"

// Replaced by the real listing.
void expandFolder(Recovery &, const QModelIndex &) {}
