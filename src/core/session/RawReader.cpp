#include "session/RawReader.h"

#include "partitions/PartitionTable.h"
#include "state/Recovery.h"
#include "vss/ShadowSelect.h"
#include "vss/ShadowView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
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
    r.session.overlapped.offset = uint32_t(offset);
    r.session.overlapped.offsetHigh = uint32_t(offset >> 32);
    if (readThroughView(r.platform, r.session.shadowView.get(), r.session.hDevice, offset, buffer, length))
        return true;
    std::memset(buffer, 0, length);
    return false;
}

std::function<bool(uint64_t, void *, size_t)> diskRead(Recovery &r)
{
    return [&r](uint64_t offset, void *buffer, size_t length) { return readDiskBytes(r, offset, buffer, length); };
}

std::function<bool(uint64_t, void *, size_t)> diskReadTimed(Recovery &r, int limitMs)
{
    return [&r, limitMs](uint64_t offset, void *buffer, size_t length) {
        return readDiskBytesTimed(r, offset, buffer, length, limitMs);
    };
}

namespace {

using Clock = std::chrono::steady_clock;

// A long-lived thread reading one open disk: one read at a time, into its own buffer (a caller
// that gives up on a read may be gone when it ends). Fields under `mutex`.
struct ReaderThread {
    std::mutex mutex;
    std::condition_variable wake;     // a read was handed over, or the thread is to end
    std::condition_variable finished; // the read handed over ended
    bool claimed = false;             // a caller is waiting for this thread's read
    bool running = false;             // a read was handed over and has not ended
    bool ok = false;
    bool quit = false;
    uint64_t offset = 0;
    size_t length = 0;
    std::shared_ptr<std::vector<uint8_t>> into; // the caller's memory, else `bytes`
    std::shared_ptr<ShadowView> view;           // the shadow copy the read goes through, if any
    size_t at = 0;                              // where in `into`
    std::vector<uint8_t> bytes;
};

void runReaderThread(std::shared_ptr<ReaderThread> t, PlatformServices *platform, int handle)
{
    std::unique_lock<std::mutex> lock(t->mutex);
    for (;;) {
        t->wake.wait(lock, [&] { return t->running || t->quit; });
        if (!t->running)
            return;
        const uint64_t offset = t->offset;
        const size_t length = t->length;
        const std::shared_ptr<std::vector<uint8_t>> memory = std::move(t->into); // kept until the read ends
        const std::shared_ptr<ShadowView> view = std::move(t->view);
        if (!memory && t->bytes.size() < length)
            t->bytes.resize(length);
        uint8_t *into = memory ? memory->data() + t->at : t->bytes.data();
        lock.unlock();
        const bool ok = readThroughView(*platform, view.get(), handle, offset, into, length);
        lock.lock();
        t->ok = ok;
        t->running = false;
        t->finished.notify_all();
    }
}

// The reader threads of one open disk handle. A read goes to an idle thread; one that hangs past
// its limit keeps its thread and the next read takes another, so readable bytes near a hanging
// sector are still read. Threads stuck in reads are capped: past the cap the disk does not
// answer and reads fail at once, so a hung disk cannot hold a copy or a stop.
class DiskReaders {
public:
    static constexpr size_t kMaxThreads = 16;

    DiskReaders(PlatformServices &platform, int handle) : platform_(&platform), handle_(handle) {}
    ~DiskReaders() { endThreads(); }

    PlatformServices *platform() const { return platform_; }
    int handle() const { return handle_; }

    // An idle thread, now claimed by the caller; null when every thread is stuck in a read.
    std::shared_ptr<ReaderThread> claimIdle()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const std::shared_ptr<ReaderThread> &t : threads_) {
            std::lock_guard<std::mutex> lock(t->mutex);
            if (!t->claimed && !t->running) {
                t->claimed = true;
                return t;
            }
        }
        if (threads_.size() >= kMaxThreads)
            return nullptr;
        auto t = std::make_shared<ReaderThread>();
        t->claimed = true;
        std::thread(runReaderThread, t, platform_, handle_).detach();
        threads_.push_back(t);
        return t;
    }

    // Whether a read is still running on one of the threads.
    bool reading()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const std::shared_ptr<ReaderThread> &t : threads_) {
            std::lock_guard<std::mutex> lock(t->mutex);
            if (t->running)
                return true;
        }
        return false;
    }

    // Threads end once their read (if any) has ended; none is handed a read after this.
    void endThreads()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const std::shared_ptr<ReaderThread> &t : threads_) {
            std::lock_guard<std::mutex> lock(t->mutex);
            t->quit = true;
            t->wake.notify_all();
        }
    }

private:
    PlatformServices *platform_;
    int handle_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<ReaderThread>> threads_;
};

// The readers of each open handle, and those of closed handles whose reads still run (the
// handle is closed for real once they end).
struct ReaderRegistry {
    std::mutex mutex;
    std::map<int, std::shared_ptr<DiskReaders>> open;
    std::vector<std::shared_ptr<DiskReaders>> closing;
};

ReaderRegistry &registry()
{
    static ReaderRegistry *readers = new ReaderRegistry; // never destroyed: threads may outlive exit
    return *readers;
}

std::shared_ptr<DiskReaders> readersOf(PlatformServices &platform, int handle)
{
    ReaderRegistry &reg = registry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    std::shared_ptr<DiskReaders> &readers = reg.open[handle];
    if (!readers || readers->platform() != &platform)
        readers = std::make_shared<DiskReaders>(platform, handle);
    return readers;
}

// The readers of the disk open in `r`, and those of its platform's disks closed while reading.
std::vector<std::shared_ptr<DiskReaders>> readersInUse(Recovery &r)
{
    ReaderRegistry &reg = registry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    std::vector<std::shared_ptr<DiskReaders>> found;
    const auto it = reg.open.find(r.session.hDevice);
    if (it != reg.open.end() && it->second->platform() == &r.platform)
        found.push_back(it->second);
    for (const std::shared_ptr<DiskReaders> &closed : reg.closing)
        if (closed->platform() == &r.platform)
            found.push_back(closed);
    return found;
}

// Closes the handles whose last read has ended since they were closed.
void closeFinishedHandles()
{
    std::vector<std::shared_ptr<DiskReaders>> done;
    {
        ReaderRegistry &reg = registry();
        std::lock_guard<std::mutex> guard(reg.mutex);
        for (auto it = reg.closing.begin(); it != reg.closing.end();) {
            if ((*it)->reading()) {
                ++it;
                continue;
            }
            done.push_back(*it);
            it = reg.closing.erase(it);
        }
    }
    for (const std::shared_ptr<DiskReaders> &d : done)
        d->platform()->closeDisk(d->handle());
}

bool stopAsked(Recovery &r) { return r.ui.cancelled(); }

// Waits until `t`'s read ends or `deadline` passes, letting events run every few milliseconds;
// false on the deadline or when the running job is asked to stop.
bool waitForRead(Recovery &r, ReaderThread &t, Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(t.mutex);
    while (t.running) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        t.finished.wait_for(lock, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(20)));
        if (t.running) {
            lock.unlock();
            r.ui.processEvents();
            if (stopAsked(r))
                return false;
            lock.lock();
        }
    }
    return true;
}

// Waits (letting events run) until no read of `readers` is running or `deadline` passes.
bool waitUntilIdle(Recovery &r, DiskReaders &readers, Clock::time_point deadline)
{
    while (readers.reading()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.ui.processEvents();
    }
    return true;
}

} // namespace

namespace {

// Hands a read to an idle reader thread of the open disk and waits for it within the limit:
// into `memory` at `at` when given, else into the thread's own buffer (copied to `buffer`).
// Null when no thread could take it (not open, or every thread is stuck in a read); else the
// thread, released, with whether the read ended well.
bool timedRead(Recovery &r, uint64_t offset, size_t length, int limitMs,
               const std::shared_ptr<std::vector<uint8_t>> &memory, size_t at, void *buffer)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    std::shared_ptr<ReaderThread> t;
    if (r.session.hDevice != kInvalidHandle)
        t = readersOf(r.platform, r.session.hDevice)->claimIdle();
    if (!t)
        return false;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->offset = offset;
        t->length = length;
        t->into = memory;
        t->view = r.session.shadowView;
        t->at = at;
        t->running = true;
        t->wake.notify_one();
    }
    const bool ended = waitForRead(r, *t, deadline);
    std::lock_guard<std::mutex> lock(t->mutex);
    const bool ok = ended && !t->running && t->ok;
    if (ok && !memory)
        std::memcpy(buffer, t->bytes.data(), length);
    t->claimed = false; // a read still running frees the thread when it ends
    return ok;
}

} // namespace

bool readDiskBytesTimed(Recovery &r, uint64_t offset, void *buffer, size_t length, int limitMs)
{
    if (timedRead(r, offset, length, limitMs, nullptr, 0, buffer))
        return true;
    std::memset(buffer, 0, length);
    return false;
}

bool readDiskBytesTimed(Recovery &r, uint64_t offset, DiskReadBuffer &buffer, size_t at, size_t length, int limitMs)
{
    const std::shared_ptr<std::vector<uint8_t>> memory = buffer.memory();
    if (timedRead(r, offset, length, limitMs, memory, at, nullptr))
        return true;
    if (memory.use_count() > 2) // besides `memory` and the buffer: a read still writing into it
        buffer.leave(at, length);
    else
        std::memset(buffer.data() + at, 0, length);
    return false;
}

void finishTimedReads(Recovery &r)
{
    while (!finishTimedReadsWithin(r, 3600 * 1000)) {
    }
}

bool finishTimedReadsWithin(Recovery &r, int limitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    bool idle = true;
    for (const std::shared_ptr<DiskReaders> &readers : readersInUse(r))
        idle = waitUntilIdle(r, *readers, deadline) && idle;
    closeFinishedHandles();
    return idle;
}

void forgetDisksOf(PlatformServices &platform)
{
    std::vector<std::shared_ptr<DiskReaders>> dropped;
    {
        ReaderRegistry &reg = registry();
        std::lock_guard<std::mutex> guard(reg.mutex);
        for (auto it = reg.open.begin(); it != reg.open.end();) {
            if (it->second->platform() != &platform) {
                ++it;
                continue;
            }
            dropped.push_back(it->second);
            it = reg.open.erase(it);
        }
        const auto gone = std::remove_if(reg.closing.begin(), reg.closing.end(), [&](const auto &d) {
            return d->platform() == &platform;
        });
        dropped.insert(dropped.end(), gone, reg.closing.end());
        reg.closing.erase(gone, reg.closing.end());
    }
    for (const std::shared_ptr<DiskReaders> &d : dropped)
        d->endThreads();
}

bool ReadDisk512(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 512); }
bool ReadDisk1K(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 1024); }
bool ReadDisk4K(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 4096); }
bool ReadDisk16K(Recovery &r, uint64_t offset, void *buffer) { return readDiskBytes(r, offset, buffer, 16384); }

CarefulReader diskCarefulReader(Recovery &r, CarefulReadPolicy policy)
{
    return CarefulReader(
        [&r](uint64_t offset, void *buffer, size_t length) { return readDiskBytesTimed(r, offset, buffer, length); },
        [&r](uint64_t offset, DiskReadBuffer &buffer, size_t at, size_t length) {
            return readDiskBytesTimed(r, offset, buffer, at, length);
        },
        policy);
}

bool openDiskPartlyRescued(Recovery &r)
{
    return r.session.hDevice != kInvalidHandle && r.platform.openDiskPartlyRescued(r.session.hDevice);
}

bool diskBytesRescued(Recovery &r, uint64_t offset, uint64_t length)
{
    return r.session.hDevice == kInvalidHandle || r.platform.openDiskBytesRescued(r.session.hDevice, offset, length);
}

PartitionTable readPartitionTable(Recovery &r, int disk)
{
    return readPartitionTable(TableDisk{diskRead(r), r.platform.openDiskSectorBytes(r.session.hDevice), disk});
}

uint64_t readableDeviceEnd(Recovery &r)
{
    if (r.session.probedHandle == r.session.hDevice && r.session.hDevice != kInvalidHandle)
        return r.session.probedEnd;
    r.session.probedHandle = r.session.hDevice;
    // The length the system knows; halving only when it knows none (it could be misled by
    // unreadable sectors before the end).
    r.session.probedEnd = r.platform.openDiskBytes(r.session.hDevice) / 512 * 512;
    if (r.session.probedEnd != 0)
        return r.session.probedEnd;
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
    r.session.probedEnd = readable * 512;
    return r.session.probedEnd;
}

bool openDevice(Recovery &r, int disk)
{
    closeDevice(r);
    r.session.hDevice = r.platform.openDisk(disk);
    return r.session.hDevice != kInvalidHandle;
}

namespace {

// Closes `hDevice` at once when no read uses it; else it is closed once its reads have ended
// (checked at each later open and close).
void releaseDevice(Recovery &r)
{
    ReaderRegistry &reg = registry();
    std::shared_ptr<DiskReaders> readers;
    {
        std::lock_guard<std::mutex> guard(reg.mutex);
        const auto it = reg.open.find(r.session.hDevice);
        if (it != reg.open.end()) {
            if (it->second->platform() == &r.platform)
                readers = it->second;
            reg.open.erase(it);
        }
    }
    if (readers)
        readers->endThreads();
    if (!readers || !readers->reading()) {
        r.platform.closeDisk(r.session.hDevice);
    } else {
        r.ui.debugLog(QStringLiteral("a read of the disk still hangs: its handle stays open until it ends"));
        std::lock_guard<std::mutex> guard(reg.mutex);
        reg.closing.push_back(readers);
    }
    r.session.hDevice = kInvalidHandle;
    r.session.probedHandle = kInvalidHandle;
    unbindShadowCopy(r);
}

} // namespace

void closeDevice(Recovery &r)
{
    // A read that ends soon lets the handle close now; one that hangs leaves it open until it
    // ends (never closed under a read).
    if (r.session.hDevice != kInvalidHandle) {
        finishTimedReadsWithin(r, kReadTimeLimitMs);
        releaseDevice(r);
    }
    closeFinishedHandles();
}

void closeDeviceNow(Recovery &r)
{
    if (r.session.hDevice != kInvalidHandle)
        releaseDevice(r);
    closeFinishedHandles();
}

namespace {

// The refreshed list still shows the scanned line on the same disk (its end: size and label), as
// 获取句柄 checks: another disk now under that number is not read for the old tree.
bool scannedLineStillListed(const Recovery &r)
{
    for (int row = 0; row < r.session.listLines.size(); ++row)
        if (diskOfListRow(r, row) == r.scanDisk && r.session.listLines[row].text.right(10) == r.scanLineTail)
            return true;
    return false;
}

} // namespace

bool reopenScannedDisk(Recovery &r)
{
    if (r.session.hDevice != kInvalidHandle || r.scanDisk < 0)
        return true;
    if (scannedLineStillListed(r) && openDevice(r, r.scanDisk))
        return rebindShadowCopy(r);
    r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("扫描过的盘已无法打开或已更换，请重新扫描"), true);
    return false;
}

int diskOfListRow(const Recovery &r, int row)
{
    if (row < 0 || row >= r.session.listLines.size())
        return -1;
    const ListLine &line = r.session.listLines[row];
    if (line.partitionIndex >= 0 && line.partitionIndex < r.session.partitions.size())
        return r.session.partitions[line.partitionIndex].disk;
    return line.disk;
}

void GetHDevice(Recovery &r, int row)
{
    if (row < 0 || row >= r.session.listLines.size()) {
        // Nothing was started: whatever runs (a listing, a copy) keeps the engine busy.
        r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("请先选择需要恢复的盘"), false);
        return;
    }
    r.mftRuns.clear();
    const QString text = r.session.listLines[row].text;
    if (text.right(10) == r.scanLineTail) {
        if (openDevice(r, diskOfListRow(r, row)) && rebindShadowCopy(r))
            r.ui.debugLog(QStringLiteral("重新获取句柄成功"));
        return;
    }
    r.ui.debugLog(QStringLiteral("ui->listWidget->item(ListIndex)->text().right(10)\"%1\"").arg(text.right(10)));
    r.ui.information(QStringLiteral("小提示"), QStringLiteral("选择的盘和之前的盘不一样，没有成功获取句柄"), true);
}
