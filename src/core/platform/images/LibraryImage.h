#pragma once
// The one adapter between DiskSource and the image libraries, which share one API shape:
// initialize / open read-only / media size / read at offset / close / free, errors as objects.
// `Lib` names the library's calls; its open() does the format's own steps (segments, extents,
// checks); it may refuse an image it opened but will not read, and may hand over what must live
// as long as the image is open. The libraries are not thread-safe: reads of one image are taken
// one at a time, whatever thread asks.
#include "platform/DiskSource.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/types.h>
#include <utility>
#include <vector>

// What a format's open() gives back besides success.
struct LibraryOpen {
    QString refusal;           // why an image that opened is not read
    std::shared_ptr<void> keep; // released after the library's handle is closed and freed
    // Disk byte ranges [begin, end), ascending, that the library must not be asked to read (its
    // read of them is unsafe): they read as failed.
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;
};

template <class Lib>
class LibraryImage final : public DiskSource {
public:
    using Handle = typename Lib::Handle;
    using Error = typename Lib::Error;

    static DiskOpen open(const QString &path)
    {
        DiskOpen result;
        std::unique_ptr<LibraryImage> image(new LibraryImage);
        Error *error = nullptr;
        if (Lib::initialize(&image->handle_, &error) != 1) {
            result.error = takeError(error);
            return result;
        }
        const QByteArray name = QFile::encodeName(path);
        LibraryOpen opened;
        if (!Lib::open(image->handle_, name.constData(), &error, opened)) {
            result.error = opened.refusal.isEmpty() ? takeError(error) : opened.refusal;
            freeError(error);
            return result;
        }
        image->open_ = true;
        image->keep_ = std::move(opened.keep);
        image->unreadable_ = std::move(opened.unreadable);
        uint64_t size = 0; // the libraries' size64_t
        if (Lib::mediaSize(image->handle_, &size, &error) != 1) {
            result.error = takeError(error);
            return result;
        }
        image->size_ = size;
        // A truncated image most often loses its end: check both ends before anything is listed.
        if (size < 512) {
            result.error = QStringLiteral("holds no disk (its size is %1 bytes)").arg(size);
            return result;
        }
        char sector[512];
        for (const uint64_t offset : {uint64_t(0), size / 512 * 512 - 512}) {
            if (!image->readAt(offset, sector, sizeof sector)) {
                result.error = QStringLiteral("truncated or damaged: the sector at byte %1 cannot be read").arg(offset);
                return result;
            }
        }
        result.source = std::move(image);
        return result;
    }

    ~LibraryImage() override
    {
        if (open_)
            Lib::close(handle_, nullptr);
        if (handle_)
            Lib::free(&handle_, nullptr);
        keep_.reset();
    }

    // A read of an image file takes milliseconds: one still going on after this is stuck, and
    // later reads fail at once instead of waiting for it.
    static constexpr std::chrono::milliseconds kStuckRead{1000};

    bool readAt(uint64_t offset, void *buffer, size_t length) override
    {
        if (offset > size_ || length > size_ - offset || touchesUnreadable(offset, length))
            return false;
        std::unique_lock<std::timed_mutex> lock(reading_, std::defer_lock);
        if (!lock.try_lock()) {
            const auto started = Clock::time_point(Clock::duration(readStarted_.load()));
            const auto waitUntil = started + kStuckRead;
            if (Clock::now() >= waitUntil || !lock.try_lock_until(waitUntil))
                return false;
        }
        readStarted_.store(Clock::now().time_since_epoch().count());
        return readLocked(offset, buffer, length);
    }

    uint64_t size() override { return size_; }

private:
    using Clock = std::chrono::steady_clock;

    LibraryImage() = default;

    bool touchesUnreadable(uint64_t offset, size_t length) const
    {
        // The first range ending after `offset`: the only one that can overlap from below.
        const auto it = std::upper_bound(unreadable_.begin(), unreadable_.end(), offset,
                                         [](uint64_t at, const std::pair<uint64_t, uint64_t> &r) { return at < r.second; });
        return it != unreadable_.end() && it->first < offset + length;
    }

    bool readLocked(uint64_t offset, void *buffer, size_t length)
    {
        auto *out = static_cast<char *>(buffer);
        size_t done = 0;
        while (done < length) {
            Error *error = nullptr;
            const ssize_t n = Lib::read(handle_, out + done, length - done, int64_t(offset + done), &error);
            freeError(error);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    static void freeError(Error *&error)
    {
        if (error)
            Lib::freeError(&error);
        error = nullptr;
    }

    // The library's innermost failure and the step it broke ("unsupported signature; unable to
    // read file footer"), without its function names; then freed.
    static QString takeError(Error *&error)
    {
        if (!error)
            return QStringLiteral("unknown error");
        char text[4096] = {};
        Lib::errorText(error, text, sizeof text);
        freeError(error);
        QStringList lines = QString::fromLocal8Bit(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : lines) {
            const int colon = line.indexOf(QStringLiteral(": "));
            line = line.mid(colon < 0 ? 0 : colon + 2).trimmed();
            if (line.endsWith(QLatin1Char('.')))
                line.chop(1);
        }
        return lines.isEmpty() ? QStringLiteral("unknown error") : QStringList(lines.mid(0, 2)).join(QStringLiteral("; "));
    }

    Handle *handle_ = nullptr;
    bool open_ = false;
    std::shared_ptr<void> keep_;
    std::vector<std::pair<uint64_t, uint64_t>> unreadable_;
    uint64_t size_ = 0;
    std::timed_mutex reading_;                // held by the one read of the library's handle
    std::atomic<Clock::rep> readStarted_{0}; // when the read holding it began
};
