#pragma once
// One file or folder of a FAT or exFAT directory, live or deleted.
#include <QString>
#include <cstdint>

// A time as the volume stores it (local time of the machine that wrote it); year 0 = none.
struct FatStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool valid() const { return year != 0; }
};

struct FatEntry {
    QString name;           // the long name, else the 8.3 name ("_" first when deleted)
    bool directory = false;
    bool deleted = false;
    bool longName = false;  // the name came from a long-name set whose checksum matched
    uint8_t attributes = 0;
    uint32_t firstCluster = 0;
    uint64_t size = 0;      // bytes of data (0 for FAT folders: they end with their chain)
    uint64_t validSize = 0; // exFAT valid data length: bytes past it read as zeros
    bool contiguous = false; // exFAT NoFatChain: the data lies in consecutive clusters
    bool startLost = false;  // deleted FAT32 entry: no place its cleared first cluster can be fits it
    FatStamp created, modified, accessed;
    uint64_t entryOffset = 0; // disk byte offset of the short entry / exFAT file entry
};
