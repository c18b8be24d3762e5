// Carving: the fuzzed bytes are the disk, carved whole in small blocks (so walkers cross block edges)
// and with the first byte choosing the block size; every found extent must lie on the disk.
#include "carve/Carver.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    CarveRequest req;
    req.diskEnd = size;
    req.area = {{0, size}};
    req.blockSize = size_t(512) << (data[0] % 6);
    req.read = [data, size](uint64_t offset, void *buffer, size_t length) {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(buffer, data + offset, length);
        return true;
    };
    for (const CarvedFile &f : carveArea(req).files)
        for (const ByteRange &e : f.extents)
            if (e.offset > size || e.length > size - e.offset)
                std::abort();
    return 0;
}
