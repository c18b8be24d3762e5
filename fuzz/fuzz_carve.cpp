// Carving: the fuzzed bytes are the disk, carved whole or over a broken-up area, in blocks of a
// size the first byte chooses (so walkers cross block edges).
#include "CarveFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzCarve(data, size); }
