#pragma once
// The size of the ticked items as it is being summed.
#include <QSet>
#include <cstdint>

struct SizeTally {
    int32_t sizeCalcEnabled = 1; // 0 once the user stops the sum
    int32_t selectedCount = 0;
    uint64_t selectedBytes = 0;
    QSet<uint32_t> sizedFolders; // folders the current walk has entered
};
