#include "output/SelectedSize.h"

#include "state/Recovery.h"

// Replaced by the real computation.
void SelectedFileSize(Recovery &) {}
void StopFileSize(Recovery &r) { r.sizeCalcEnabled = 0; }
