#include "CarveFuzzEntries.h"

#include "carve/Carver.h"
#include "carve/FreeSpace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, uint64_t value)
{
    std::fprintf(stderr, "fuzz: %s (%llu)\n", what, static_cast<unsigned long long>(value));
    std::abort();
}

CarveInput::ReadFn readBytes(const uint8_t *data, size_t size)
{
    return [data, size](uint64_t offset, void *buffer, size_t length) {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(buffer, data + offset, length);
        return true;
    };
}

} // namespace

int fuzzCarve(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    CarveRequest req;
    req.diskEnd = size;
    req.blockSize = size_t(512) << (data[0] % 6);
    if (data[0] & 0x80 && size > 1) {
        // Alternating free and used runs of data[1] + 1 sectors, as a volume's free space gives.
        const uint64_t run = (uint64_t(data[1]) + 1) * 512;
        for (uint64_t at = 0; at < size; at += 2 * run)
            req.area.push_back({at, std::min<uint64_t>(run, size - at)});
    } else {
        req.area = {{0, size}};
    }
    if (data[0] & 0x40)
        req.measureBudget = 64 * 1024; // small enough for the carve's total work to run out
    req.read = readBytes(data, size);
    const CarveResult result = carveArea(req);
    // Total work: a budget of credit and one of overdraft, workPerByte per byte, then a locate
    // budget per candidate (at most two formats start with the same byte).
    uint64_t areaBytes = 0;
    for (const ByteRange &r : req.area)
        areaBytes += r.length;
    const uint64_t mostWork = 2 * req.measureBudget + req.workPerByte * areaBytes +
                              2 * (areaBytes / 512 + req.area.size()) * CarveRequest::kLocateBudget;
    if (result.measureWork > mostWork)
        fail("the carve's work outgrew the disk", result.measureWork);
    uint64_t lastStart = 0, wholeEnd = 0;
    for (size_t i = 0; i < result.files.size(); ++i) {
        const CarvedFile &f = result.files[i];
        const uint64_t start = f.firstSector * 512;
        if (i > 0 && start <= lastStart)
            fail("the carve went back", start);
        if (start < wholeEnd)
            fail("a file starts inside a whole file", start);
        for (const ByteRange &e : f.extents)
            if (e.offset > size || e.length > size - e.offset)
                fail("an extent leaves the disk", e.offset);
        lastStart = start;
        if (f.complete)
            wholeEnd = start + f.size;
    }
    return 0;
}

int fuzzFreeSpace(const uint8_t *data, size_t size)
{
    const uint64_t diskEnd = size / 512 * 512;
    const VolumeFreeSpace free = volumeFreeSpace(readBytes(data, size), 0, diskEnd / 512);
    uint64_t sum = 0, lastEnd = 0;
    for (const ByteRange &r : free.ranges) {
        if (r.offset < lastEnd || r.length == 0)
            fail("free ranges out of order", r.offset);
        if (r.offset > diskEnd || r.length > diskEnd - r.offset)
            fail("a free range leaves the disk", r.offset);
        sum += r.length;
        lastEnd = r.end();
    }
    if (sum != free.freeBytes)
        fail("free bytes do not add up", free.freeBytes);
    return 0;
}
