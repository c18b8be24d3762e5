/*
 * Creates the copy's output files, folders, links and times without writing over anything or
 * following a link below the destination folder. OutputRoot opens the destination once and
 * publishes it in the file-wide openRoot. Every later call passes its path through openParent,
 * which walks down from that handle one component at a time and returns the parent folder with the
 * last name, so each operation is an *at call on that folder. The folder walked last stays open in
 * openRoot, so the next files of the same folder reuse it. OutputFile writes and leaves holes,
 * then close() sets the length, flushes and closes, in that order.
 */
#include "output/OutputFile.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Replacement comes before the empty and dot checks, so "/" becomes "_" and gets no prefix, while
// "." becomes "_.".
QString safeComponentName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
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
    // Only a dot after the last slash, and not first in its name, starts an extension: "a/b.txt"
    // (slash 1, dot 3) gives "a/b (2).txt", while "dir.d/file" (slash 5, dot 3) gives "dir.d/file
    // (2)".
    return path.left(cut) + QStringLiteral(" (%1)").arg(k) + path.mid(cut);
}

namespace {

// A descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Moving hands the descriptor over and leaves the source at -1, so exactly one owner closes
    // it; copying is deleted for the same reason.
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// The open destination folder, and the folder below it that was walked to last (its handle
// serves the next files of the same folder without a walk).
struct OpenRoot {
    // The same descriptor OutputRoot holds, not a duplicate; OutputRoot closes it.
    int fd = -1;
    QByteArray path; // encoded, no '/' at the end ("" for "/")
    // The walked parts joined as "/a/b", the key walkFromRoot compares; lastFolderFd is a
    // descriptor of its own, closed when it is replaced or the root goes away.
    QByteArray lastFolder;
    int lastFolderFd = -1;
};
// At most one root is published at a time; while it is null, every path is opened as named, with
// links followed.
OpenRoot *openRoot = nullptr;

bool isDotName(const QByteArray &name) { return name == "." || name == ".."; }

// Walks the folders `parts` down from the root's handle, never through a link.
Fd walkFromRoot(OpenRoot &root, const QList<QByteArray> &parts)
{
    QByteArray folder;
    for (const QByteArray &p : parts)
        folder += '/' + p;
    // Every result is a fresh duplicate, so the caller closes its own copy while the root and the
    // cached folder stay open.
    if (parts.isEmpty())
        return Fd(::fcntl(root.fd, F_DUPFD_CLOEXEC, 0));
    if (root.lastFolderFd >= 0 && root.lastFolder == folder)
        return Fd(::fcntl(root.lastFolderFd, F_DUPFD_CLOEXEC, 0));
    Fd current(::fcntl(root.fd, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray &p : parts) {
        // A failed dup or openat ends the walk with its errno still set.
        if (!current.ok())
            return current;
        // A "." or ".." part could lead outside the root, so the walk refuses it with EINVAL.
        if (isDotName(p)) {
            errno = EINVAL;
            return Fd();
        }
        // O_NOFOLLOW with O_DIRECTORY makes a link or a non-folder at any step fail; the move
        // assignment closes the previous level's descriptor.
        current = Fd(::openat(current.get(), p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (current.ok()) {
        // Only a complete walk replaces the cache, which keeps a duplicate apart from the one
        // returned.
        if (root.lastFolderFd >= 0)
            ::close(root.lastFolderFd);
        root.lastFolderFd = ::fcntl(current.get(), F_DUPFD_CLOEXEC, 0);
        root.lastFolder = folder;
    }
    return current;
}

// The folder holding `path`, opened, and its last component `leaf`. Below the open root: walked
// from it; elsewhere: the folder as named. Invalid (errno set) when it cannot be opened.
Fd openParent(const QString &path, QByteArray &leaf)
{
    const QByteArray encoded = QFile::encodeName(path);
    // For a root of "/" the stored path is "", so the prefix is "/" and every absolute path
    // matches.
    if (openRoot && encoded.startsWith(openRoot->path + '/')) {
        QList<QByteArray> parts = encoded.mid(openRoot->path.size() + 1).split('/');
        // Empty parts from doubled or trailing slashes are dropped: "a//b/" below the root gives
        // parts ["a"] and leaf "b".
        parts.removeAll(QByteArray());
        leaf = parts.isEmpty() ? QByteArray() : parts.takeLast();
        if (leaf.isEmpty() || isDotName(leaf)) {
            errno = EINVAL;
            return Fd();
        }
        return walkFromRoot(*openRoot, parts);
    }
    // Outside the root nothing is walked: the parent is opened as named, with links followed;
    // "name" alone uses "." and "/name" uses "/".
    const int slash = encoded.lastIndexOf('/');
    leaf = encoded.mid(slash + 1);
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : encoded.left(slash);
    if (leaf.isEmpty()) {
        errno = EINVAL;
        return Fd();
    }
    return Fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// rename without replacing what is at `to`; where the file system cannot tell, checked first.
bool renameNoReplace(int folder, const QByteArray &from, const QByteArray &to)
{
    // When the kernel or file system lacks RENAME_NOREPLACE (EINVAL, ENOSYS), anything at `to`, a
    // link included, is reported as EEXIST by fstatat before a plain renameat.
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st {};
    if (::fstatat(folder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0;
}

int defaultSync(int fd) { return ::fdatasync(fd); }
// Replaced by setOutputSync; close() calls it only for durable files.
OutputSync outputSync = defaultSync;

} // namespace

void setOutputSync(OutputSync sync)
{
    outputSync = sync ? sync : defaultSync;
}

OutputRoot::OutputRoot(const QString &folder)
{
    // The chosen folder itself is opened with links followed; only what lies below it is walked
    // without.
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    QByteArray path = QFile::encodeName(folder);
    // Trailing slashes go so that openParent's prefix test sees exactly one '/': "/out/" becomes
    // "/out", and "/" becomes "".
    while (path.endsWith('/'))
        path.chop(1);
    // A new root replaces any published one.
    delete openRoot;
    openRoot = new OpenRoot{fd_, path, {}, -1};
}

OutputRoot::~OutputRoot()
{
    if (fd_ < 0)
        return;
    // Only the root this object published is taken down, with its cached folder; a later root that
    // replaced it stays published.
    if (openRoot && openRoot->fd == fd_) {
        if (openRoot->lastFolderFd >= 0)
            ::close(openRoot->lastFolderFd);
        delete openRoot;
        openRoot = nullptr;
    }
    ::close(fd_);
}

bool makeOutputFolder(const QString &path, bool *created)
{
    if (created)
        *created = false;
    QByteArray leaf;
    const Fd parent = openParent(path, leaf);
    if (!parent.ok())
        return false;
    if (::mkdirat(parent.get(), leaf.constData(), 0755) == 0) {
        if (created)
            *created = true;
        return true;
    }
    struct stat st {};
    // errno is tested before fstatat can change it; AT_SYMLINK_NOFOLLOW makes a link to a folder
    // count as not a folder.
    return errno == EEXIST && ::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
}

namespace {
struct timespec toTimespec(const FileTime &t)
{
    struct timespec ts {};
    if (t.known) {
        ts.tv_sec = time_t(t.seconds);
        ts.tv_nsec = long(t.nanoseconds);
    } else {
        // UTIME_OMIT leaves that time of the file as it is, so an unknown time is never set to
        // zero.
        ts.tv_nsec = UTIME_OMIT;
    }
    return ts;
}
} // namespace

bool setOutputTimes(const QString &path, const FileTimes &times)
{
    if (!times.any())
        return true;
    // utimensat takes the access time first, then the modification time.
    const struct timespec ts[2] = {toTimespec(times.accessed), toTimespec(times.modified)};
    QByteArray leaf;
    const Fd parent = openParent(path, leaf);
    return parent.ok() && ::utimensat(parent.get(), leaf.constData(), ts, AT_SYMLINK_NOFOLLOW) == 0;
}

int makeOutputLink(const QString &target, const QString &path)
{
    QByteArray leaf;
    const Fd parent = openParent(path, leaf);
    if (!parent.ok())
        return errno;
    // 0 on success, otherwise the errno of whichever step failed.
    return ::symlinkat(QFile::encodeName(target).constData(), parent.get(), leaf.constData()) == 0 ? 0 : errno;
}

bool outputExists(const QString &path)
{
    QByteArray leaf;
    const Fd parent = openParent(path, leaf);
    if (!parent.ok())
        return errno != ENOENT; // a folder on the way that is not there holds nothing
    struct stat st {};
    // Any error other than ENOENT, such as EACCES, counts as something there, so a caller looking
    // for a free name passes over one it cannot check.
    return ::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

uint64_t outputFileSize(const QString &path)
{
    QByteArray leaf;
    const Fd parent = openParent(path, leaf);
    struct stat st {};
    if (!parent.ok() || ::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    // With AT_SYMLINK_NOFOLLOW a link reports its own size, not its target's.
    return uint64_t(st.st_size);
}

QString setAsidePartial(const QString &path)
{
    QByteArray leaf;
    const Fd parent = openParent(path, leaf);
    if (!parent.ok())
        return {};
    struct stat st {};
    // Anything missing or not a regular file is left alone and gives an empty path.
    if (::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return {};
    // An empty file, or one that no rename took, falls through to unlinkat and is removed.
    if (st.st_size > 0) {
        // With "a.txt.velmo-partial" taken, "a.txt" becomes "a.txt.velmo-partial (2)"; any error
        // other than EEXIST ends the tries.
        for (int k = 1; k <= 100; ++k) {
            const QString suffix = k == 1 ? QStringLiteral(".velmo-partial") : QStringLiteral(".velmo-partial (%1)").arg(k);
            if (renameNoReplace(parent.get(), leaf, leaf + QFile::encodeName(suffix)))
                return path + suffix;
            if (errno != EEXIST)
                break;
        }
    }
    ::unlinkat(parent.get(), leaf.constData(), 0);
    return {};
}

void ignoreFileSizeSignal()
{
    // With SIGXFSZ ignored, a write past the file size limit returns EFBIG, which write() records.
    std::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::OutputFile(const QString &path, bool durable) : durable_(durable)
{
    QByteArray leaf;
    const Fd parent = openParent(path, leaf);
    // O_EXCL makes an existing name fail with EEXIST in error(), which writeListFile uses to move
    // on to the next name; O_NOFOLLOW refuses a link at the leaf.
    if (parent.ok())
        fd_ = ::openat(parent.get(), leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // When openParent failed, errno still holds its error.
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
    // Written bytes follow any earlier hole, so close() no longer needs to set the length.
    endsInHole_ = false;
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd_, p, length);
        // A write interrupted before any byte is retried; a short write advances and loops for the
        // rest.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte result for a nonzero length would loop forever, so it fails as ENOSPC.
        if (n <= 0) {
            failed_ = true;
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        length -= size_t(n);
        size_ += uint64_t(n);
    }
    return true;
}

bool OutputFile::skipZeros(uint64_t length)
{
    if (failed_)
        return false;
    if (length == 0)
        return true;
    // lseek moves past the end without writing, so size_ runs ahead of the file's real length
    // until a later write or close() sets it.
    if (length > uint64_t(INT64_MAX) || ::lseek(fd_, off_t(length), SEEK_CUR) < 0) {
        failed_ = true;
        error_ = length > uint64_t(INT64_MAX) ? EFBIG : errno;
        return false;
    }
    size_ += length;
    endsInHole_ = true;
    return true;
}

bool OutputFile::close()
{
    if (fd_ < 0)
        return false;
    // A file ending in a hole gets its length from ftruncate at the current offset: 10 bytes
    // written, then 4096 skipped, gives 4106.
    if (endsInHole_ && !failed_) {
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(fd_, end) != 0) {
            failed_ = true;
            error_ = errno;
        }
    }
    // Written means on the disk: a write error the disk reports only now fails the file.
    if (!failed_ && durable_ && outputSync(fd_) != 0 && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        // Reached only when the sync failed with an error other than EINVAL, ENOSYS or ENOTSUP;
        // those three mean the descriptor cannot be synced and do not fail the file.
        failed_ = true;
        error_ = errno;
    }
    // The descriptor is closed even after a failure and set to -1, so a second close() returns
    // false; the first error recorded is kept.
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    return !failed_;
}
