#include "output/Preview.h"

#include "state/Recovery.h"

// Replaced by the real preview.
void previewClicked(Recovery &, const QModelIndex &) {}
