#pragma once
// The entry points of the fuzz targets: each takes one input as a libFuzzer target does. The
// fuzz targets call them, and the robustness tests replay kept crashing inputs through them.
#include <cstddef>
#include <cstdint>

int fuzzPartitionTable(const uint8_t *data, size_t size);
int fuzzVolumeLabel(const uint8_t *data, size_t size);
int fuzzMftRecord(const uint8_t *data, size_t size);
int fuzzRunList(const uint8_t *data, size_t size);
int fuzzIndexRecord(const uint8_t *data, size_t size);
int fuzzExtract(const uint8_t *data, size_t size);
int fuzzDeletedScan(const uint8_t *data, size_t size);
int fuzzWalker(const uint8_t *data, size_t size);
int fuzzRecycle(const uint8_t *data, size_t size);
int fuzzLostSearch(const uint8_t *data, size_t size);
int fuzzFatVolume(const uint8_t *data, size_t size);
// Its two halves: the FAT reader alone (true when a volume opened), then the rows, size and copy.
bool fuzzFatReader(const uint8_t *data, size_t size);
void fuzzFatRows(const uint8_t *data, size_t size);
int fuzzLznt1(const uint8_t *data, size_t size);
int fuzzDiskImage(const uint8_t *data, size_t size);
// The fuzzed bytes are a file whose verdict is taken from its content.
int fuzzVerify(const uint8_t *data, size_t size);

// The entry point of fuzz target `name` ("fuzz_walker" ...), null when there is none.
using FuzzEntry = int (*)(const uint8_t *, size_t);
FuzzEntry fuzzEntry(const char *name);
