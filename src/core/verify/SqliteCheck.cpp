// SQLite: the header's fixed fields, a page size that is a power of two, and page size × page
// count equal to the file's length.
#include "verify/BigEndian.h"
#include "verify/FormatChecks.h"

namespace verify {

Check checkSqlite(const ByteView &v)
{
    if (v.size() < 100)
        return Check::brokenAt(v.size());
    uint64_t pageSize = be16(v, 16);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)))
        return Check::brokenAt(16);
    if (v.u8(21) != 64 || v.u8(22) != 32 || v.u8(23) != 32)
        return Check::brokenAt(21);
    // The page count holds only while "version valid for" matches the change counter; an older
    // writer leaves it stale, and the length alone then says how many pages there are.
    const uint64_t pages = be32(v, 28);
    const bool countValid = pages != 0 && be32(v, 92) == be32(v, 24);
    const uint64_t expected = countValid ? pages * pageSize : (v.size() + pageSize - 1) / pageSize * pageSize;
    if (expected > v.size())
        return Check::brokenAt(v.size());
    if (expected < v.size())
        return Check::brokenAt(expected);
    return Check::sound();
}

} // namespace verify
