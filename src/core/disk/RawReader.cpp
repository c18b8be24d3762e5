#include "disk/RawReader.h"

#include "state/Recovery.h"
#include "vss/ShadowSelect.h"
#include "vss/ShadowView.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
std::atomic<uint64_t> readCount{0};
} // namespace

uint64_t diskReadCount() { return readCount.load(std::memory_order_relaxed); }

bool readDiskBytes(Recovery &r, uint64_t offset, void *buffer, size_t length)
{
    readCount.fetch_add(1, std::memory_order_relaxed);
    r.overlapped.offset = uint32_t(offset);
    r.overlapped.offsetHigh = uint32_t(offset >> 32);
    if (readThroughView(r.platform, r.shadowView.get(), r.hDevice, offset, buffer, length))
        return true;
    std::memset(buffer, 0, length);
    return false;
}

std::function<bool(uint64_t, void *, size_t)> diskRead(Recovery &r)
{
    return [&r](uint64_t offset, void *buffer, size_t length) { return readDiskBytes(r, offset, buffer, length); };
}

namespace {

// One read running on a helper thread.
struct TimedRead {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    std::vector<uint8_t> bytes;
};

std::shared_ptr<TimedRead> &readInFlight()
{
    static std::shared_ptr<TimedRead> job;
    return job;
}

// Waits until `job` ends or `deadline` passes, letting events run every few milliseconds.
bool waitFor(Recovery &r, TimedRead &job, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(job.mutex);
    while (!job.done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        job.finished.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                               std::chrono::milliseconds(20)));
        if (!job.done) {
            lock.unlock();
            r.ui.processEvents();
            lock.lock();
        }
    }
    return true;
}

} // namespace

bool readDiskBytesTimed(Recovery &r, uint64_t offset, void *buffer, size_t length, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::shared_ptr<TimedRead> &pending = readInFlight();
    if (pending && !waitFor(r, *pending, deadline)) {
        std::memset(buffer, 0, length); // the disk is still busy with an earlier read
        return false;
    }
    auto job = std::make_shared<TimedRead>();
    job->bytes.resize(length);
    pending = job;
    PlatformServices &platform = r.platform;
    const int handle = r.hDevice;
    std::thread([job, &platform, handle, offset, view = r.shadowView] {
        const bool ok = readThroughView(platform, view.get(), handle, offset, job->bytes.data(), job->bytes.size());
        std::lock_guard<std::mutex> lock(job->mutex);
        job->ok = ok;
        job->done = true;
        job->finished.notify_all();
    }).detach();
    if (waitFor(r, *job, deadline) && job->ok) {
        std::memcpy(buffer, job->bytes.data(), length);
        pending.reset();
        return true;
    }
    std::memset(buffer, 0, length);
    return false;
}

void finishTimedReads(Recovery &r)
{
    while (!finishTimedReadsWithin(r, 3600 * 1000)) {
    }
}

bool finishTimedReadsWithin(Recovery &r, int limitMs)
{
    std::shared_ptr<TimedRead> &pending = readInFlight();
    if (!pending)
        return true;
    if (!waitFor(r, *pending, std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs)))
        return false;
    pending.reset();
    return true;
}

bool ReadDisk512(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 512); }
bool ReadDisk1K(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 1024); }
bool ReadDisk4K(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 4096); }
bool ReadDisk16K(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 16384); }

uint64_t readableDeviceEnd(Recovery &r)
{
    if (r.probedHandle == r.hDevice && r.hDevice != kInvalidHandle)
        return r.probedEnd;
    r.probedHandle = r.hDevice;
    // The length the system knows; halving only when it knows none (it could be misled by
    // unreadable sectors before the end).
    r.probedEnd = r.platform.openDiskBytes(r.hDevice) / 512 * 512;
    if (r.probedEnd != 0)
        return r.probedEnd;
    uint8_t sector[512];
    uint64_t readable = 0;                  // sectors [0, readable) are known to read
    uint64_t unreadable = uint64_t(1) << 42; // 2 PiB: beyond any disk
    if (ReadDisk512(r, 0, sector)) {
        readable = 1;
        while (readable < unreadable) { // at most 42 reads
            const uint64_t middle = readable + (unreadable - readable) / 2;
            if (ReadDisk512(r, middle * 512, sector))
                readable = middle + 1;
            else
                unreadable = middle;
        }
    }
    r.probedEnd = readable * 512;
    return r.probedEnd;
}

bool openDevice(Recovery &r, int disk)
{
    closeDevice(r);
    r.hDevice = r.platform.openDisk(disk);
    return r.hDevice != kInvalidHandle;
}

void closeDevice(Recovery &r)
{
    // A timed read still running on its helper thread uses the handle: close it only once that
    // read has ended. One that hangs past the limit keeps the handle open (leaked, never freed
    // under the read).
    if (r.hDevice != kInvalidHandle) {
        if (finishTimedReadsWithin(r, kReadTimeLimitMs))
            r.platform.closeDisk(r.hDevice);
        else
            r.ui.debugLog(QStringLiteral("a read of the disk still hangs: its handle is left open"));
    }
    r.hDevice = kInvalidHandle;
    r.probedHandle = kInvalidHandle;
    unbindShadowCopy(r);
}

namespace {

// The refreshed list still shows the scanned line on the same disk (its end: size and label), as
// 获取句柄 checks: another disk now under that number is not read for the old tree.
bool scannedLineStillListed(const Recovery &r)
{
    for (int row = 0; row < r.listLines.size(); ++row)
        if (diskOfListRow(r, row) == r.scanDisk && r.listLines[row].text.right(10) == r.scanLineTail)
            return true;
    return false;
}

} // namespace

bool reopenScannedDisk(Recovery &r)
{
    if (r.hDevice != kInvalidHandle || r.scanDisk < 0)
        return true;
    if (scannedLineStillListed(r) && openDevice(r, r.scanDisk))
        return rebindShadowCopy(r);
    r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("扫描过的盘已无法打开或已更换，请重新扫描"), true);
    return false;
}

int diskOfListRow(const Recovery &r, int row)
{
    if (row < 0 || row >= r.listLines.size())
        return -1;
    const ListLine &line = r.listLines[row];
    if (line.partitionIndex >= 0 && line.partitionIndex < r.partitions.size())
        return r.partitions[line.partitionIndex].disk;
    return line.disk;
}

void GetHDevice(Recovery &r, int row)
{
    if (row < 0 || row >= r.listLines.size()) {
        // Nothing was started: whatever runs (a listing, a copy) keeps the engine busy.
        r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("请先选择需要恢复的盘"), false);
        return;
    }
    r.mftRuns.clear();
    const QString text = r.listLines[row].text;
    if (text.right(10) == r.scanLineTail) {
        if (openDevice(r, diskOfListRow(r, row)) && rebindShadowCopy(r))
            r.ui.debugLog(QStringLiteral("重新获取句柄成功"));
        return;
    }
    r.ui.debugLog(QStringLiteral("ui->listWidget->item(ListIndex)->text().right(10)\"%1\"").arg(text.right(10)));
    r.ui.information(QStringLiteral("小提示"), QStringLiteral("选择的盘和之前的盘不一样，没有成功获取句柄"), true);
}
