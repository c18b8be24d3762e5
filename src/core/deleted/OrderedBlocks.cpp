#include "deleted/OrderedBlocks.h"

#include <algorithm>
#include <cstdlib>

int defaultDecodeThreads()
{
    if (const char *set = std::getenv("VELMO_DECODE_THREADS")) {
        const int n = std::atoi(set);
        if (n >= 1 && n <= 64)
            return n;
    }
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}
