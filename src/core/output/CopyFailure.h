#pragma once
// What a copy could not do, one item at a time.
#include <QString>
#include <cstdint>

// A file, stream or record a copy could not write in full.
struct CopyFailure {
    QString path;            // its path on the disk ('/'-separated from what was ticked)
    QString reason;
    int64_t diskOffset = -1; // disk byte offset of what failed, -1 when none applies
};

// Source bytes of a copied file that could not be read and were written as zeros.
struct CopyUnreadable {
    QString path;        // the file's path on the disk
    uint64_t offset = 0; // disk byte offset
    uint64_t length = 0;
};
