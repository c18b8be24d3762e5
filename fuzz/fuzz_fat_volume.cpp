// The FAT12/16/32 and exFAT reader (boot sector, FAT chains, directories, deleted entries) on a
// volume that is the fuzzed bytes.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzFatVolume(data, size); }
