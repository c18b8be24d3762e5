#include "output/CopyItems.h"

#include "state/Recovery.h"

// Replaced by the real copy.
void ergodicAllItemCopy(Recovery &) {}
void ergodicItemCopy(Recovery &, QStandardItem *, const QString &) {}
