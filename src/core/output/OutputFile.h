#pragma once
// Files and folders written under the destination folder. Files are always created new and
// never overwrite; names read from a disk are mapped so that they stay one path component.
//
// While an OutputRoot is open, every path below its folder is reached from the folder's handle one
// component at a time (openat with O_NOFOLLOW | O_DIRECTORY): a folder swapped for a symbolic link
// during the copy is not followed, so nothing is created outside the chosen folder.
#include "util/FileTimes.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// One safe path component for a name read from disk: '/', NUL and the other control characters
// (U+0001..U+001F, U+007F..U+009F) become '_', an empty name becomes "_", and "." and ".." become
// "_." and "_..", so the name can never leave its folder nor carry terminal escapes.
QString safeComponentName(const QString &name);

// `path` with " (k)" before the extension of its last component: "a/b.txt" → "a/b (2).txt".
QString numberedPath(const QString &path, int k);

// The destination folder of a copy, opened once (the folder the user chose, links in its own
// path followed); the output functions below walk from it while it lives. One at a time.
class OutputRoot {
public:
    explicit OutputRoot(const QString &folder);
    ~OutputRoot();
    OutputRoot(const OutputRoot &) = delete;
    OutputRoot &operator=(const OutputRoot &) = delete;
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Creates folder `path` (one level); an existing folder is fine. False when it is not a folder
// (a symbolic link to one included: the copy never writes through a link). `created` (when given)
// tells whether this call made it.
bool makeOutputFolder(const QString &path, bool *created = nullptr);

// Gives the file or folder at `path`, which this copy created, the known ones of `times` (a
// symbolic link there is not followed). True when there was nothing to set or they were set.
bool setOutputTimes(const QString &path, const FileTimes &times);

// Creates a symbolic link at `path` holding `target` (never followed). 0, or the errno.
int makeOutputLink(const QString &target, const QString &path);

// Whether something (a link included) is at `path`.
bool outputExists(const QString &path);
// Size in bytes of the file at `path` (0 when there is none).
uint64_t outputFileSize(const QString &path);

// Takes an output file that is not the whole file away from its own name: renamed to
// "NAME.velmo-partial" (or "NAME.velmo-partial (k)"; never over anything) when it holds bytes,
// removed when it is empty or cannot be renamed. Returns the new path, empty when removed.
QString setAsidePartial(const QString &path);

// A write failure (full disk, file too large) must be reported by write(), not end the process.
void ignoreFileSizeSignal();

// How output files are flushed before they count as written (fdatasync; tests put a failing one).
using OutputSync = int (*)(int fd);
void setOutputSync(OutputSync sync); // null: the default

// A new output file: openat(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644).
class OutputFile {
public:
    // A working file (`durable` false: the preview's, a content check's) is not flushed to the disk
    // before it counts as written: nothing is lost when it is not.
    explicit OutputFile(const QString &path, bool durable = true);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Writes all `length` bytes; false (and failed() from then on) when that is not possible.
    bool write(const void *data, size_t length);
    // Leaves a hole of `length` zero bytes (no space taken where the file system has holes).
    bool skipZeros(uint64_t length);
    // Flushes the data to the disk and closes the file; false when it never opened or any write,
    // the flush or the close failed.
    bool close();
    bool failed() const { return failed_; }
    int error() const { return error_; }
    // Bytes of the file so far (holes included).
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    int error_ = 0;
    uint64_t size_ = 0;
    bool durable_ = true;
    bool endsInHole_ = false; // the last bytes were skipped: close() sets the file's length
};
