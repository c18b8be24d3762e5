#pragma once
// What carving finds: files recognised by their content, each as byte extents of the disk.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kCarveSector = 512;

struct ByteRange {
    uint64_t offset = 0; // disk byte offset
    uint64_t length = 0;
    uint64_t end() const { return offset + length; }
};

struct CarvedFile {
    uint64_t firstSector = 0;       // disk sector of the file's first byte
    std::string ext;                // lower-case extension without the dot
    std::vector<ByteRange> extents; // the file's bytes, in order
    uint64_t size = 0;              // sum of the extents
    bool complete = false;          // false: the file's structure ends early or could not be read whole
};

struct CarveProgress {
    uint64_t bytesDone = 0;   // of the area, scanned or covered by found files
    uint64_t bytesTotal = 0;
    uint64_t filesFound = 0;
    int64_t secondsLeft = -1; // -1 until it can be estimated
};

struct CarveResult {
    std::vector<CarvedFile> files; // in disk order
    bool cancelled = false;         // stopped on request; `files` holds what was found until then
    uint64_t unreadableBytes = 0;   // area bytes that could not be read (read as zeros)
    uint64_t bytesScanned = 0;
    uint64_t measureWork = 0;       // work units all candidates took (bytes read, charges per read)
    uint64_t candidatesCut = 0;     // candidates not walked whole because the carve's total work ran out
};
