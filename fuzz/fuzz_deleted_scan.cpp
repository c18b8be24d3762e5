// The deleted-file scan over a fuzzed $MFT region: every record read once, deleted records placed
// under their parents' chains (cycles, missing parents, reused parents), recycle-bin repair.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzDeletedScan(data, size); }
