// The lost-partition search over a fuzzed disk: candidate boot sectors and $MFT records, both
// passes, and the root listing of every volume it finds.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzLostSearch(data, size); }
