// Partition tables: MBR entries, EBR chains, the GPT entry array; then the whole disk list
// (which also reads every listed partition's volume label).
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzPartitionTable(data, size); }
