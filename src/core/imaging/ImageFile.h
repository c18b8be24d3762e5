#pragma once
// The image file being written: created new, or opened again to go on with it. Runs of zero
// sectors are left as holes (the file is sparse); the file gets its full length at the end.
#include <QString>
#include <cstddef>
#include <cstdint>

class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // Creates `path` (never over an existing file) or, with `existing`, opens it to go on.
    bool open(const QString &path, bool existing, QString &error);
    // Writes `length` bytes at `offset`; zero sectors are skipped.
    bool write(uint64_t offset, const void *data, size_t length);
    // Reads back what was written (holes read as zeros).
    bool read(uint64_t offset, void *buffer, size_t length) const;
    // Makes what was written durable, before a map that counts it is saved.
    bool sync();
    // Extends the file to `bytes` (a hole) when it is shorter.
    bool extendTo(uint64_t bytes);
    uint64_t bytesWritten() const { return written_; }

private:
    int fd_ = -1;
    uint64_t written_ = 0;
};
