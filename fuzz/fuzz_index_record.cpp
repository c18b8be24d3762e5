// A 4096-byte index record: the update sequence, the "INDX" test, the entry range and the entry
// walk with names.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzIndexRecord(data, size); }
