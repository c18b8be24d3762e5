#include "util/HeapReserve.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMO_OTHER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMO_OTHER_ALLOCATOR 1
#endif

namespace {
constexpr size_t kLeast = size_t(8) << 20;   // below this the traps do not matter
constexpr size_t kMost = size_t(1) << 30;
} // namespace

void reserveHeapForRows(size_t bytes)
{
#if defined(__GLIBC__) && defined(__linux__) && !defined(VELMO_OTHER_ALLOCATOR)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    constexpr size_t kBlock = size_t(64) << 10; // below the mmap threshold: taken from the heap
    constexpr int kMostBlocks = 256;
    if (bytes < kLeast)
        return;
    if (bytes > kMost)
        bytes = kMost;
    // From now on the heap grows by at least `bytes` at a time, and keeps that much when trimmed.
    if (mallopt(M_TOP_PAD, int(bytes)) == 0)
        return;
    const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
    // Use up the free top of the heap until it grows once.
    void *blocks[kMostBlocks];
    int taken = 0;
    while (taken < kMostBlocks && reinterpret_cast<uintptr_t>(sbrk(0)) == before)
        blocks[taken++] = std::malloc(kBlock);
    const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
    for (int i = 0; i < taken; ++i)
        std::free(blocks[i]);
    const uintptr_t first = (before + kHugePage - 1) & ~(kHugePage - 1);
    if (after >= first + kHugePage)
        madvise(reinterpret_cast<void *>(first), (after - first) & ~(kHugePage - 1), MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)kLeast;
    (void)kMost;
#endif
}
