#include "MemoryPlatform.h"

#include "session/RawReader.h"

#include <chrono>
#include <thread>

#include <QDir>
#include <algorithm>
#include <cstring>

namespace {
// Handles are disk numbers shifted, so that a stale small integer is never taken for a disk.
constexpr int kHandleBase = 1000;
} // namespace

int MemoryPlatform::addDisk(const QByteArray &bytes, uint64_t size, bool repeat)
{
    Disk d;
    d.bytes = bytes;
    d.size = std::max<uint64_t>(size, uint64_t(bytes.size()));
    d.repeat = repeat && !bytes.isEmpty();
    disks_.push_back(d);
    return int(disks_.size()) - 1;
}

void MemoryPlatform::place(int disk, uint64_t offset, const QByteArray &bytes)
{
    if (disk < 0 || disk >= diskCount() || bytes.isEmpty())
        return;
    Disk &d = disks_[size_t(disk)];
    if (offset > d.size || uint64_t(bytes.size()) > d.size - offset)
        return;
    d.overlays.push_back({offset, bytes});
}

QString MemoryPlatform::diskPath(int disk) const
{
    return disk >= 0 && disk < diskCount() && disk < kMaxDisks ? QStringLiteral("memory:%1").arg(disk) : QString();
}

int MemoryPlatform::openDisk(int disk)
{
    if (diskPath(disk).isEmpty())
        return kInvalidHandle;
    ++openHandles_;
    ++disks_[size_t(disk)].opens;
    return kHandleBase + disk;
}

void MemoryPlatform::closeDisk(int handle)
{
    if (handle < kHandleBase || handle - kHandleBase >= diskCount())
        return;
    Disk &d = disks_[size_t(handle - kHandleBase)];
    if (d.opens > 0) {
        --d.opens;
        --openHandles_;
    }
}

MemoryPlatform::~MemoryPlatform()
{
    releaseHangingReads();
    while (running_ > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    forgetDisksOf(*this);
}

void MemoryPlatform::hangRange(uint64_t offset, uint64_t length)
{
    std::lock_guard<std::mutex> lock(hangMutex_);
    hangs_.push_back({offset, length});
    released_ = false;
}

void MemoryPlatform::releaseHangingReads()
{
    std::lock_guard<std::mutex> lock(hangMutex_);
    hangs_.clear();
    released_ = true;
    hangEnds_.notify_all();
}

bool MemoryPlatform::overlaps(const std::vector<std::pair<uint64_t, uint64_t>> &ranges, uint64_t offset,
                              size_t length)
{
    for (const auto &f : ranges)
        if (offset < f.first + f.second && f.first < offset + length)
            return true;
    return false;
}

void MemoryPlatform::failRangeTimes(uint64_t offset, uint64_t length, int times)
{
    std::lock_guard<std::mutex> lock(passingMutex_);
    passing_.push_back({offset, length, times});
}

// A read over a range that fails a number of times uses one of them up.
bool MemoryPlatform::failsThisTime(uint64_t offset, size_t length)
{
    std::lock_guard<std::mutex> lock(passingMutex_);
    bool fails = false;
    for (PassingFailure &f : passing_) {
        if (f.left > 0 && offset < f.offset + f.length && f.offset < offset + length) {
            --f.left;
            fails = true;
        }
    }
    return fails;
}

// A read into a hanging range waits here until the ranges are released; true when it hung.
bool MemoryPlatform::hangs(uint64_t offset, size_t length)
{
    std::unique_lock<std::mutex> lock(hangMutex_);
    if (!overlaps(hangs_, offset, length))
        return false;
    ++hanging_;
    hangEnds_.wait(lock, [this] { return released_; });
    --hanging_;
    return true;
}

void MemoryPlatform::copyOut(const Disk &d, uint64_t offset, uint8_t *out, size_t length) const
{
    const uint64_t have = uint64_t(d.bytes.size());
    const auto *src = reinterpret_cast<const uint8_t *>(d.bytes.constData());
    size_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        const uint64_t pos = d.repeat ? at % have : at;
        if (pos >= have) {
            std::memset(out + done, 0, length - done);
            break;
        }
        const size_t n = size_t(std::min<uint64_t>(have - pos, length - done));
        std::memcpy(out + done, src + pos, n);
        done += n;
    }
    const uint64_t end = offset + length;
    for (const auto &o : d.overlays) {
        const uint64_t oEnd = o.first + uint64_t(o.second.size());
        const uint64_t from = std::max(offset, o.first);
        const uint64_t to = std::min(end, oEnd);
        if (from < to)
            std::memcpy(out + (from - offset), o.second.constData() + (from - o.first), size_t(to - from));
    }
}

uint64_t MemoryPlatform::openDiskBytes(int handle)
{
    const int disk = handle - kHandleBase;
    if (handle < kHandleBase || disk >= diskCount() || disks_[size_t(disk)].opens == 0)
        return 0;
    return disks_[size_t(disk)].size;
}

bool MemoryPlatform::readAt(int handle, uint64_t offset, void *buffer, size_t length)
{
    ++running_;
    const bool ok = readNow(handle, offset, buffer, length);
    --running_;
    return ok;
}

bool MemoryPlatform::readNow(int handle, uint64_t offset, void *buffer, size_t length)
{
    ++readCalls_;
    const int disk = handle - kHandleBase;
    if (handle < kHandleBase || disk >= diskCount())
        return false;
    const Disk &d = disks_[size_t(disk)];
    if (d.opens == 0 || offset > d.size || length > d.size - offset)
        return false;
    if (hangs(offset, length)) {
        ++failedReads_;
        return false;
    }
    if (overlaps(failures_, offset, length) || failsThisTime(offset, length)) {
        ++failedReads_;
        if (failingReadDelayMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(failingReadDelayMs_));
        return false;
    }
    copyOut(d, offset, static_cast<uint8_t *>(buffer), length);
    bytesRead_ += length;
    return true;
}

bool MemoryPlatform::diskGeometry(int disk, DiskGeometry &geometry)
{
    if (diskPath(disk).isEmpty())
        return false;
    geometry.bytesPerSector = 512;
    geometry.tracksPerCylinder = 255;
    geometry.sectorsPerTrack = 63;
    geometry.cylinders = (disks_[size_t(disk)].size / 512) / (255 * 63);
    return true;
}

QString MemoryPlatform::dataFolder()
{
    if (dataFolder_.isEmpty()) {
        dataFolder_ = QDir::tempPath() + QStringLiteral("/velmo-memory-data");
        QDir().mkpath(dataFolder_);
    }
    return dataFolder_;
}
