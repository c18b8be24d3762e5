#include "output/OutputFile.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString safeComponentName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe)
        if (c == QLatin1Char('/') || c == QChar(0))
            c = QLatin1Char('_');
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.prepend(QLatin1Char('_'));
    return safe;
}

QString numberedPath(const QString &path, int k)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".profile") does not start an extension.
    const int cut = dot > slash + 1 ? dot : path.size();
    return path.left(cut) + QStringLiteral(" (%1)").arg(k) + path.mid(cut);
}

bool makeOutputFolder(const QString &path, bool *created)
{
    const QByteArray native = QFile::encodeName(path);
    const bool made = ::mkdir(native.constData(), 0755) == 0;
    if (created)
        *created = made;
    if (made)
        return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
struct timespec toTimespec(const FileTime &t)
{
    struct timespec ts {};
    if (t.known) {
        ts.tv_sec = time_t(t.seconds);
        ts.tv_nsec = long(t.nanoseconds);
    } else {
        ts.tv_nsec = UTIME_OMIT;
    }
    return ts;
}
} // namespace

bool setOutputTimes(const QString &path, const FileTimes &times)
{
    if (!times.any())
        return true;
    const struct timespec ts[2] = {toTimespec(times.accessed), toTimespec(times.modified)};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, AT_SYMLINK_NOFOLLOW) == 0;
}

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::OutputFile(const QString &path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        failed_ = true;
        error_ = errno;
    }
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool OutputFile::write(const void *data, size_t length)
{
    if (failed_)
        return false;
    endsInHole_ = false;
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool OutputFile::skipZeros(uint64_t length)
{
    if (failed_)
        return false;
    if (length == 0)
        return true;
    if (length > uint64_t(INT64_MAX) || ::lseek(fd_, off_t(length), SEEK_CUR) < 0) {
        failed_ = true;
        error_ = length > uint64_t(INT64_MAX) ? EFBIG : errno;
        return false;
    }
    endsInHole_ = true;
    return true;
}

bool OutputFile::close()
{
    if (fd_ < 0)
        return false;
    if (endsInHole_ && !failed_) {
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(fd_, end) != 0) {
            failed_ = true;
            error_ = errno;
        }
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    return !failed_;
}
