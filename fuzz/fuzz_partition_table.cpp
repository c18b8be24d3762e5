// Partition tables: MBR entries, EBR chains, the GPT entry array; then the whole disk list
// (which also reads every listed partition's volume label).
#include "FuzzSupport.h"

#include "disk/DiskList.h"
#include "partitions/PartitionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    partition_table::parseGptEntries(data, size, 0);
    FuzzEngine e(data, size);
    readPartitionTable(*e.r, 0);
    refreshDiskList(*e.r);
    return 0;
}
