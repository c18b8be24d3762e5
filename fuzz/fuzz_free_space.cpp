// The free space of a volume from its allocation map (NTFS $Bitmap, FAT32 FAT), on a disk that is
// the fuzzed bytes.
#include "CarveFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzFreeSpace(data, size); }
