// Run lists: the decoder in both modes (a sparse run ends the list / is kept), and DecodeDataRuns
// on a fuzzed record in $MFT mode and in file mode.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzRunList(data, size); }
