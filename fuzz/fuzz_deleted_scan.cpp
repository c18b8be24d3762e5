// The deleted-file scan over a fuzzed $MFT region: every record read once, deleted records placed
// under their parents' chains (cycles, missing parents, reused parents), recycle-bin repair.
#include "FuzzSupport.h"

#include "deleted/DeletedScan.h"
#include "util/ByteView.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The fuzzed disk (256 MiB at most) is one volume; the $MFT size comes from the
    // input size, up to 512 records, so that chains can point past its end.
    FuzzEngine e(data, size, 28);
    const int32_t records = int32_t(std::clamp<size_t>(size / 1024 + 1, 6, 512));
    const int spc = setUpFuzzVolume(e, records).sectorsPerCluster;
    scanDeletedFiles(*e.r, 0, e.r->mftRuns.first().startSector, spc);
    return 0;
}
