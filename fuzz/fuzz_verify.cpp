// A file's verdict from its content, on any bytes.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzVerify(data, size); }
