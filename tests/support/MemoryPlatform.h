#pragma once
// A platform whose disks live in memory: synthetic disks for tests, the fuzz input for fuzzers.
// Disks are read-only byte images; reads past the end fail, chosen ranges can be made to fail,
// and a disk may repeat its bytes over a larger size so that every offset returns image bytes.
#include "platform/PlatformServices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class MemoryPlatform : public PlatformServices {
public:
    MemoryPlatform() = default;
    // Lets hanging reads end and waits for every read still running (on reader threads).
    ~MemoryPlatform() override;

    // Adds a disk holding `bytes`; `size` (>= bytes.size()) is its length, the rest reads as zeros,
    // or as `bytes` over and over when `repeat` is set. Returns the disk number.
    int addDisk(const QByteArray &bytes, uint64_t size = 0, bool repeat = false);
    // Lays `bytes` over disk n at `offset` (within its size; later placements win). Placed bytes
    // are kept apart from the image, so a few sectors far out on a large disk cost little memory.
    void place(int disk, uint64_t offset, const QByteArray &bytes);
    // Reads overlapping [offset, offset + length) of any disk fail.
    void failRange(uint64_t offset, uint64_t length) { failures_.push_back({offset, length}); }
    // Reads overlapping [offset, offset + length) of any disk fail the first `times` times, then
    // read (a sector a drive gets right after some tries).
    void failRangeTimes(uint64_t offset, uint64_t length, int times);
    // A failing read takes this long before it fails (a failing drive retries internally).
    void setFailingReadDelay(int ms) { failingReadDelayMs_ = ms; }
    // Reads overlapping [offset, offset + length) of any disk never return until
    // releaseHangingReads(); then they fail.
    void hangRange(uint64_t offset, uint64_t length);
    void releaseHangingReads();
    // Reads waiting in a hanging range now.
    int hangingReads() const { return hanging_; }
    // Reads that failed.
    uint64_t failedReads() const { return failedReads_; }
    // Working-file folder (dataFolder()); empty = a folder under the system temporary folder.
    void setDataFolder(const QString &folder) { dataFolder_ = folder; }

    QString diskPath(int disk) const override;
    int openDisk(int disk) override;
    void closeDisk(int handle) override;
    bool readAt(int handle, uint64_t offset, void *buffer, size_t length) override;
    uint64_t openDiskBytes(int handle) override;
    bool diskGeometry(int disk, DiskGeometry &geometry) override;
    QString mountText(int, uint64_t) override { return {}; }
    QList<MountedVolume> mountedVolumes(int) override { return {}; }
    bool folderOnDisk(const QString &, int) override { return false; }
    QString dataFolder() override;

    int diskCount() const { return int(disks_.size()); }
    int openHandles() const { return openHandles_; }
    uint64_t readCalls() const { return readCalls_; }
    uint64_t bytesRead() const { return bytesRead_; }

private:
    struct Disk {
        QByteArray bytes;
        uint64_t size = 0;
        bool repeat = false;
        int opens = 0; // handles open on it; reads through a closed handle fail
        std::vector<std::pair<uint64_t, QByteArray>> overlays;
    };
    static bool overlaps(const std::vector<std::pair<uint64_t, uint64_t>> &ranges, uint64_t offset, size_t length);
    bool hangs(uint64_t offset, size_t length);
    bool failsThisTime(uint64_t offset, size_t length);
    bool readNow(int handle, uint64_t offset, void *buffer, size_t length);
    void copyOut(const Disk &d, uint64_t offset, uint8_t *out, size_t length) const;

    std::vector<Disk> disks_;
    std::vector<std::pair<uint64_t, uint64_t>> failures_;
    struct PassingFailure {
        uint64_t offset, length;
        int left; // failing reads still to come
    };
    std::mutex passingMutex_;
    std::vector<PassingFailure> passing_; // under passingMutex_
    QString dataFolder_;
    int openHandles_ = 0;
    int failingReadDelayMs_ = 0;
    // Reads may run on a helper thread (timed reads).
    std::atomic<uint64_t> readCalls_{0};
    std::atomic<uint64_t> bytesRead_{0};
    std::atomic<uint64_t> failedReads_{0};
    std::atomic<int> running_{0};
    std::atomic<int> hanging_{0};
    std::mutex hangMutex_;
    std::condition_variable hangEnds_;
    std::vector<std::pair<uint64_t, uint64_t>> hangs_; // under hangMutex_
    bool released_ = false;                            // under hangMutex_
};
