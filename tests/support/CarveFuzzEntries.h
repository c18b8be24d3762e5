#pragma once
// The entry points of the carving fuzz targets (the targets and the replay of kept inputs call them).
#include <cstddef>
#include <cstdint>

// The fuzzed bytes are the disk, carved whole or over a broken-up area (byte 0 chooses the block
// size and the area); the carve must go only forwards and keep every file on the disk.
int fuzzCarve(const uint8_t *data, size_t size);
// The fuzzed bytes are a disk holding a volume at sector 0: its free space from its allocation
// map must lie inside the disk, in order, and add up.
int fuzzFreeSpace(const uint8_t *data, size_t size);
