#pragma once
// Room on the heap for a large tree. A scan builds its rows from hundreds of thousands of small
// allocations; with 4 KiB pages the first touch of each of the thousands of pages they fill is a
// trap into the kernel, slow on virtual machines. Where the system gives huge pages on request,
// the next `bytes` of the heap are asked for as huge pages: a few hundred times fewer traps.
// Changes nothing where huge pages are off, or under another allocator (sanitizers).
#include <cstddef>

void reserveHeapForRows(size_t bytes);
