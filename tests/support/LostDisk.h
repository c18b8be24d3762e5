#pragma once
// Sparse disk images with synthetic NTFS structures for the lost-partition search tests.
#include "RecoveryUi.h"
#include "TestSupport.h"
#include "platform/linux/LinuxPlatform.h"
#include "state/Recovery.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

// A sparse image file (deleted with the object); sectors are placed by number.
class SparseImage {
public:
    explicit SparseImage(uint64_t sectors);
    ~SparseImage();
    QString path() const { return path_; }
    uint64_t sectors() const { return sectors_; }
    void put(uint64_t sector, const QByteArray &bytes);

private:
    QString path_;
    uint64_t sectors_;
};

// A platform that logs where it was asked to read, and can fail chosen ranges.
class ReadLogPlatform : public LinuxPlatform {
public:
    using LinuxPlatform::LinuxPlatform;
    bool readAt(int handle, uint64_t offset, void *buffer, size_t length) override;
    void failRange(uint64_t offset, uint64_t length) { failures.push_back({offset, length}); }

    std::vector<std::pair<uint64_t, uint64_t>> failures;
    uint64_t readCalls = 0;
    uint64_t highestOffset = 0; // largest byte offset asked for
};

// Engine state over one image, opened as disk 0.
struct LostEngine {
    explicit LostEngine(const QString &image);
    ReadLogPlatform platform;
    RecordingUi ui;
    Recovery r;
};

// NTFS boot sector: EB 52 90 "NTFS", sectors per cluster, total sectors, $MFT cluster, 55 AA.
QByteArray ntfsBootSector(uint8_t sectorsPerCluster, uint64_t totalSectors, uint64_t mftCluster);
// A 1024-byte MFT record numbered `number` (update sequence applied on disk) whose $DATA is
// non-resident: one run of `clusters` clusters at `firstCluster`, real size `realSize`.
QByteArray mftRecord(uint32_t number, int64_t firstCluster, uint16_t clusters, uint64_t realSize = 0);
// Records 0..6 of a contiguous $MFT at `mftSector`: record 0 describes `mftClusters` clusters at
// `mftCluster`, record 1 the mirror at `mirrorCluster`, record 6 a $Bitmap of `bitmapBytes`.
void putMft(SparseImage &image, uint64_t mftSector, int64_t mftCluster, uint16_t mftClusters, int64_t mirrorCluster,
            uint64_t bitmapBytes);
// Records 0..3 of an $MFT mirror at `mirrorSector`.
void putMirror(SparseImage &image, uint64_t mirrorSector, int64_t mftCluster, uint16_t mftClusters,
               int64_t mirrorCluster);

// Partition starts of `volumeRunSets`, in their order.
std::vector<uint64_t> foundStarts(const Recovery &r);
