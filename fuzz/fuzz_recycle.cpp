// Recycle-bin names over a fuzzed $MFT: findChildByName in the index of the first records and
// readRecycleInfo of each record, with short and whole paths.
#include "FuzzSupport.h"

#include "ntfs/RecycleNames.h"
#include "util/ByteView.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEngine e(data, size, 28);
    const int32_t records = int32_t(std::clamp<size_t>(size / 1024 + 1, 6, 256));
    const int spc = setUpFuzzVolume(e, records).sectorsPerCluster;
    const QString names[] = {QStringLiteral("$IABC123.txt"), QStringLiteral("$RECYCLE.BIN"), QString(),
                             QStringLiteral("a")};
    for (uint32_t dir = 0; dir < uint32_t(std::min(records, 12)); ++dir)
        for (const QString &name : names)
            findChildByName(*e.r, name, dir, 0, spc);
    for (uint32_t n = 0; n < uint32_t(std::min(records, 24)); ++n) {
        for (int full = 0; full < 2; ++full) {
            e.r->fullRecyclePath = full;
            readRecycleInfo(*e.r, n, names[0]);
        }
        shownChildName(*e.r, QStringLiteral("$RABC123.txt"), n, 0, spc);
    }
    return 0;
}
