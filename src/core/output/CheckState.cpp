#include "output/CheckState.h"

#include "state/Recovery.h"

// Replaced by the real propagation.
void propagateCheckState(Recovery &, QStandardItem *) {}
