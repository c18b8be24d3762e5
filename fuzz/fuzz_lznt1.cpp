// LZNT1 units and compressed files read through fuzzed runs and sizes.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzLznt1(data, size); }
