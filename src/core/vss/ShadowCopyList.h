#pragma once
// The shadow copies a volume holds, as the disk list shows them.
#include <QString>
#include <cstdint>
#include <vector>

struct ShadowCopyInfo {
    int number = 0;            // 1 = the oldest
    uint64_t creationTime = 0; // FILETIME, UTC
    uint64_t volumeBytes = 0;  // size of the volume the copy shows
    QString error;             // why the copy cannot be read; empty when it reads
};

// What a volume's shadow copies are: none, a list, or why they cannot be listed.
struct ShadowCopyList {
    bool present = false; // the volume carries a shadow-copy header
    QString error;        // the copies exist but cannot be listed or read at all
    std::vector<ShadowCopyInfo> copies;
};
