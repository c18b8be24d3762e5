// Disk-image files (E01, VHD, VHDX, VMDK, QCOW): detection, opening and reads through their
// libraries.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzDiskImage(data, size); }
