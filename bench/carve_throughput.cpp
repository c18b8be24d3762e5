// Carving throughput on cached data: the image is read into memory first, then carved from there
// (one core), so the figure is the signature matching and format walking alone, not the disk.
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
    double best = 1e30;
    CarveResult result;
    for (int i = 0; i < runs; ++i) {
        CarveRequest req;
        req.diskEnd = size;
        req.area = {{0, size}};
        req.read = [bytes, size](uint64_t offset, void *buffer, size_t length) {
            if (offset > size || length > size - offset)
                return false;
            std::memcpy(buffer, bytes + offset, length);
            return true;
        };
        const auto t0 = std::chrono::steady_clock::now();
        result = carveArea(req);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::map<std::string, int> byType;
    size_t partial = 0;
    for (const CarvedFile &f : result.files) {
        ++byType[f.ext];
        partial += !f.complete;
    }
    std::printf("carved %.1f MiB in %.3f s: %.2f GB/s, %zu files (%zu partial)\n", double(size) / (1 << 20), best,
                double(size) / best / 1e9, result.files.size(), partial);
    for (const auto &t : byType)
        std::printf("  %s %d\n", t.first.c_str(), t.second);
    return 0;
}
