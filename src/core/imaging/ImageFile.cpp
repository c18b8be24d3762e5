#include "imaging/ImageFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kSector = 512;

bool isZero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

bool writeAll(int fd, const uint8_t *p, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, p, n, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= size_t(done);
        offset += uint64_t(done);
    }
    return true;
}

} // namespace

ImageFile::~ImageFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ImageFile::open(const QString &path, bool existing, QString &error)
{
    const int flags = O_RDWR | O_CLOEXEC | (existing ? 0 : O_CREAT | O_EXCL);
    fd_ = ::open(QFile::encodeName(path).constData(), flags, 0644);
    if (fd_ < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    return true;
}

bool ImageFile::write(uint64_t offset, const void *data, size_t length)
{
    const auto *p = static_cast<const uint8_t *>(data);
    size_t at = 0;
    while (at < length) {
        // One run of data sectors, or one run of zero sectors (left as a hole).
        const bool zero = isZero(p + at, std::min(kSector, length - at));
        size_t end = at;
        while (end < length && isZero(p + end, std::min(kSector, length - end)) == zero)
            end += std::min(kSector, length - end);
        if (!zero) {
            if (!writeAll(fd_, p + at, end - at, offset + at))
                return false;
            written_ += end - at;
        }
        at = end;
    }
    return true;
}

bool ImageFile::read(uint64_t offset, void *buffer, size_t length) const
{
    auto *out = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) { // past the end: a hole not yet given its length
            std::memset(out + done, 0, length - done);
            return true;
        }
        done += size_t(n);
    }
    return true;
}

bool ImageFile::sync()
{
    return fd_ >= 0 && ::fdatasync(fd_) == 0;
}

bool ImageFile::extendTo(uint64_t bytes)
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return false;
    return uint64_t(st.st_size) >= bytes || ::ftruncate(fd_, off_t(bytes)) == 0;
}
