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

#if defined(__GLIBC__) && defined(__linux__) && !defined(VELMO_OTHER_ALLOCATOR)
namespace {
constexpr size_t kHugePageBytes = size_t(2) << 20;
size_t mappedBytes(size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }
} // namespace

void *allocateLargeBlock(size_t bytes)
{
    if (bytes < kLeast)
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
    // Mapped with a huge page of room, then cut to a block that starts on a huge page.
    const size_t size = mappedBytes(bytes);
    void *mapped = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
    const uintptr_t end = start + size + kHugePageBytes;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (end > aligned + size)
        munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

void freeLargeBlock(void *block, size_t bytes)
{
    if (!block)
        return;
    if (bytes < kLeast)
        std::free(block);
    else
        munmap(block, mappedBytes(bytes));
}
#else
void *allocateLargeBlock(size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }
void freeLargeBlock(void *block, size_t) { std::free(block); }
#endif
