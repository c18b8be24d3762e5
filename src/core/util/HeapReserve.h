#pragma once
// Room on the heap for a large tree. A scan builds its rows from hundreds of thousands of small
// allocations; with 4 KiB pages the first touch of each of the thousands of pages they fill is a
// trap into the kernel, slow on virtual machines. Where the system gives huge pages on request,
// the next `bytes` of the heap are asked for as huge pages: a few hundred times fewer traps.
// Changes nothing where huge pages are off, or under another allocator (sanitizers).
#include <cstddef>

void reserveHeapForRows(size_t bytes);

// A zero-filled block of `bytes` for one large array (a table of every MFT record), on huge pages
// where the system gives them on request, for the same reason. Null when there is no memory.
// Freed with freeLargeBlock and the same `bytes`.
void *allocateLargeBlock(size_t bytes);
void freeLargeBlock(void *block, size_t bytes);
