// One MFT record: the update sequence, the record checks, the attribute walks, $FILE_NAME names,
// the $INDEX_ROOT entries and the $DATA lookup; then readMftRecord over a fuzzed $MFT.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzMftRecord(data, size); }
