// A 4096-byte index record: the update sequence, the "INDX" test, the entry range and the entry
// walk with names.
#include "FuzzSupport.h"

#include "ntfs/IndexEntry.h"
#include "ntfs/MftRecord.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
void walk(const ByteView &block)
{
    isIndexRecord(block);
    walkIndexEntries(block, indexRecordEntriesBegin(block), indexRecordEntriesEnd(block), [&](const IndexEntry &e) {
        indexEntryName(block, e);
        isMftEntry(block, e);
        return true;
    });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::array<uint8_t, kIndexRecordSize> block{};
    std::memcpy(block.data(), data, std::min(size, block.size()));
    walk(ByteView(block.data(), block.size()));
    applyUpdateSequence(block.data(), block.size(), UpdateSequenceKind::IndexRecord);
    walk(ByteView(block.data(), block.size()));
    walk(ByteView(data, std::min(size, kIndexRecordSize)));
    return 0;
}
