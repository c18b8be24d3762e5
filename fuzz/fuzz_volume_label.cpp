// Boot-sector tests and the volume-label lookups (NTFS $Volume, FAT12/16/32, exFAT) of a
// volume starting at sector 0 of the fuzzed disk.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzVolumeLabel(data, size); }
