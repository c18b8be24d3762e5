// SQLite: page size times the page count of the header (when the header's count is valid).
#include "carve/CarveFormat.h"

#include <cstring>

namespace {

bool matches(const uint8_t *p, size_t)
{
    return std::memcmp(p, "SQLite format 3", 16) == 0 && p[21] == 64 && p[22] == 32 && p[23] == 32;
}

Measured measure(CarveInput &in, uint64_t start)
{
    const CarveInput::Bytes hBytes = in.bytes(start, 100);
    const ByteView h = hBytes.view();
    const uint32_t rawPage = be16(h, 16);
    const uint64_t page = rawPage == 1 ? 65536 : rawPage;
    if (h.size() < 100 || page < 512 || (page & (page - 1)) != 0)
        return Measured::none();
    const uint64_t pages = be32(h, 28);
    // The count is only kept up to date by writers that also set "version valid for" to the change counter.
    if (pages == 0 || be32(h, 92) != be32(h, 24))
        return Measured::none();
    const uint64_t size = pages * page;
    if (start + size > in.end())
        return Measured::partial(in.end() - start, "sqlite");
    return Measured::complete(size, "sqlite");
}

} // namespace

extern const CarveFormat kSqliteFormat{"sqlite", {'S'}, matches, measure};
