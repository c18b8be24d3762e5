#pragma once
// A file's bytes written from the disk byte ranges that hold them, in order: the FAT/exFAT
// extents of a file, the extents of a file found by its content.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct Recovery;

struct DiskSpan {
    uint64_t offset = 0; // disk byte offset
    uint64_t length = 0;
};

// Reads `spans` piece by piece and hands each piece to `write`, which returns false when the
// output failed (the walk then stops and returns false). Unreadable bytes are written as zeros;
// a copy (`diskPath` given) counts them under that path and moves its progress by each piece.
bool writeDiskSpans(Recovery &r, const std::vector<DiskSpan> &spans,
                    const std::function<bool(const char *, size_t)> &write, const QString *diskPath);
