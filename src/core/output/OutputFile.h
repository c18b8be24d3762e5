#pragma once
// Files and folders written under the destination folder. Files are always created new and
// never overwrite; names read from a disk are mapped so that they stay one path component.
#include "util/FileTimes.h"

#include <QString>
#include <cstddef>

// One safe path component for a name read from disk: '/' and NUL become '_', an empty name
// becomes "_", and "." and ".." become "_." and "_..", so the name can never leave its folder.
QString safeComponentName(const QString &name);

// `path` with " (k)" before the extension of its last component: "a/b.txt" → "a/b (2).txt".
QString numberedPath(const QString &path, int k);

// Creates folder `path` (one level); an existing folder is fine. False when it is not a folder
// (a symbolic link to one included: the copy never writes through a link). `created` (when given)
// tells whether this call made it.
bool makeOutputFolder(const QString &path, bool *created = nullptr);

// Gives the file or folder at `path`, which this copy created, the known ones of `times` (a
// symbolic link there is not followed). True when there was nothing to set or they were set.
bool setOutputTimes(const QString &path, const FileTimes &times);

// A write failure (full disk, file too large) must be reported by write(), not end the process.
void ignoreFileSizeSignal();

// A new output file: open(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644).
class OutputFile {
public:
    explicit OutputFile(const QString &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Writes all `length` bytes; false (and failed() from then on) when that is not possible.
    bool write(const void *data, size_t length);
    // Leaves a hole of `length` zero bytes (no space taken where the file system has holes).
    bool skipZeros(uint64_t length);
    // Closes the file; false when it never opened or any write or the close failed.
    bool close();
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    int error_ = 0;
    bool endsInHole_ = false; // the last bytes were skipped: close() sets the file's length
};
