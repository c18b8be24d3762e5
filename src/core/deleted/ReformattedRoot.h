#pragma once
#include "tree/Node.h"
// Root listing of a quickly reformatted NTFS volume: every record of the $MFT found by the
// fallback search whose parent is the root directory becomes a row under the volume row (files
// in use or deleted; folders in use, to be listed later).
struct Recovery;

void listReformattedRoot(Recovery &r, Node partitionItem);
