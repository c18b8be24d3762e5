#pragma once
// Size and count of the ticked items, read from the directory indexes on the disk.
#include <cstdint>

#include "output/OperationResults.h"

struct Recovery;

// Computes the size of the selection into the size tally and shows it.
// Returns at once while another long operation runs or when the size is already known.
SizeResult SelectedFileSize(Recovery &r);
// Stops a running size computation; it then reports the partial sum.
void StopFileSize(Recovery &r);

// The disk walk of one MFT record: a file adds its data size, a folder its index allocation
// and, recursively, the entries of its index.
void sizeRecord(Recovery &r, uint32_t record, uint64_t partitionStart, int sectorsPerCluster, int depth);
