#include "scan/ScanDispatch.h"

#include "state/Recovery.h"

// Replaced by the real dispatch.
void scanListRow(Recovery &r, int row) { r.ui.showTreePage(); }
