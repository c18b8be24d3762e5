#include "output/OutputFile.h"

#include <QFile>

#include <cerrno>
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

bool makeOutputFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0755) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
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

bool OutputFile::writeZeros(size_t length)
{
    static const char zeros[65536] = {};
    while (length > 0) {
        const size_t n = length < sizeof zeros ? length : sizeof zeros;
        if (!write(zeros, n))
            return false;
        length -= n;
    }
    return true;
}

bool OutputFile::close()
{
    if (fd_ < 0)
        return false;
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    return !failed_;
}
