// Carving throughput on cached data (one core): the image is carved from the page cache through
// pread, and from memory; beside it the time of only copying the same bytes in the same blocks,
// so that the matching's own share shows.
//   carve_throughput IMAGE [RUNS]
#include "carve/Carver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: carve_throughput IMAGE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t size = size_t(st.st_size);
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const auto *bytes = static_cast<const uint8_t *>(map);
    const CarveInput::ReadFn fromMemory = [bytes, size](uint64_t offset, void *buffer, size_t length) {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(buffer, bytes + offset, length);
        return true;
    };
    const CarveInput::ReadFn fromCache = [fd](uint64_t offset, void *buffer, size_t length) {
        return pread(fd, buffer, length, off_t(offset)) == ssize_t(length);
    };
    auto seconds = [](auto t0) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    CarveResult result;
    double bestMemory = 1e30, bestCache = 1e30, bestCopy = 1e30;
    std::vector<uint8_t> block(CarveInput::kDefaultBlock);
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < size; at += block.size())
            fromMemory(at, block.data(), std::min(block.size(), size - at));
        bestCopy = std::min(bestCopy, seconds(t0));
        for (const auto *read : {&fromMemory, &fromCache}) {
            CarveRequest req;
            req.diskEnd = size;
            req.area = {{0, size}};
            req.read = *read;
            t0 = std::chrono::steady_clock::now();
            result = carveArea(req);
            double &best = read == &fromMemory ? bestMemory : bestCache;
            best = std::min(best, seconds(t0));
        }
    }
    std::map<std::string, int> byType;
    size_t partial = 0;
    for (const CarvedFile &f : result.files) {
        ++byType[f.ext];
        partial += !f.complete;
    }
    const double gb = double(size) / 1e9;
    std::printf("%.1f MiB, %zu files (%zu partial)\n", double(size) / (1 << 20), result.files.size(), partial);
    std::printf("  from the page cache (pread): %.3f s, %.2f GB/s\n", bestCache, gb / bestCache);
    std::printf("  from memory (one copy):      %.3f s, %.2f GB/s\n", bestMemory, gb / bestMemory);
    std::printf("  the copy alone:              %.3f s, %.2f GB/s\n", bestCopy, gb / bestCopy);
    std::printf("  matching alone (memory - copy): %.2f GB/s\n", gb / std::max(1e-9, bestMemory - bestCopy));
    for (const auto &t : byType)
        std::printf("  %s %d\n", t.first.c_str(), t.second);
    return 0;
}
