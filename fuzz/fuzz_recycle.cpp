// Recycle-bin names over a fuzzed $MFT: findChildByName in the index of the first records and
// readRecycleInfo of each record, with short and whole paths.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzRecycle(data, size); }
