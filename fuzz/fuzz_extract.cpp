// Extraction of a fuzzed record: the $DATA lookup and the writing of its resident or
// non-resident data (run list decoded from the same record, data read from the fuzzed disk)
// into a private folder, under a name taken from the input. Nothing may land outside the folder.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzExtract(data, size); }
