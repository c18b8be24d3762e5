// The deleted-file scan over a fuzzed $MFT region: every record read once, deleted records placed
// under their parents' chains (cycles, missing parents, reused parents), recycle-bin repair.
#include "FuzzSupport.h"

#include "deleted/DeletedScan.h"
#include "util/ByteView.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The $MFT starts at sector 0 of the fuzzed disk (16 MiB at most); its size comes from the
    // input size, up to 512 records, so that chains can point past its end.
    FuzzEngine e(data, size, 24);
    const int32_t records = int32_t(std::clamp<size_t>(size / 1024 + 1, 6, 512));
    e.r->mftRuns = {MftRun{0, records}};
    const int spc = 1 << (ByteView(data, size).u8(0x3F) % 8);
    scanDeletedFiles(*e.r, 0, 0, spc);
    return 0;
}
