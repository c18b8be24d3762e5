// The directory walker over a fuzzed $MFT: the root listing and one-level listings of the first
// records (index roots, index records of $INDEX_ALLOCATION, attribute lists, the item builder),
// then a copy walk from the root into a private folder, from which nothing may escape.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzWalker(data, size); }
