#pragma once
// Shared pieces of the fuzz targets: a silent user interface, the fuzz input as a disk,
// and engine state over it.
#include "MemoryPlatform.h"
#include "RecoveryUi.h"
#include "state/Recovery.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/resource.h>

// A user interface that answers with a fixed folder and shows nothing.
class SilentUi : public RecoveryUi {
public:
    void begin(ProgressJob) override {}
    void range(int, int) override {}
    void advance(int) override {}
    void text(const QString &) override {}
    void end(const QString &) override {}
    QString chooseFolder(const QString &) override { return folderAnswer; }
    bool askYesNo(const QString &, const QString &) override { return false; }
    void setStatusText(const QString &) override {}
    void information(const QString &, const QString &, bool, NoticeButton = NoticeButton::Ok) override {}
    void showPermissionNotice() override {}

    QString folderAnswer;
};

// Creates the Qt application object the engine expects (once per process).
void fuzzInitQt();

// Turns a fuzz input into disk 0 of `platform`. Layout:
//   byte 0: flags  bit 0 = the image repeats over the whole disk, bit 1 = chunked layout
//   byte 1: disk size as a power of two (clamped to [16, maxLog2])
//   raw layout:     the remaining bytes are the disk from offset 0
//   chunked layout: records of u32 sector, u16 length, `length` bytes, each placed at sector*512
// Seeds cut from the fixture images use the chunked layout.
int addFuzzDisk(MemoryPlatform &platform, const uint8_t *data, size_t size, unsigned maxLog2 = 40);

enum class FuzzLayout {
    Header, // the input as addFuzzDisk reads it
    Raw,    // the input is the disk from offset 0, 2^maxLog2 bytes long (zeros after the input)
};

// Engine state over the fuzz input as disk 0, opened as `hDevice`.
struct FuzzEngine {
    FuzzEngine(const uint8_t *data, size_t size, unsigned maxLog2 = 40, FuzzLayout layout = FuzzLayout::Header);
    ~FuzzEngine();
    MemoryPlatform platform;
    SilentUi ui;
    std::unique_ptr<Recovery> r;
};

// The fuzzed disk as one NTFS volume starting at sector 0: sectors per cluster and the $MFT
// position come from its boot sector (the $MFT at sector 0 when that points off the disk);
// `mftRuns` becomes one run of one record per KiB of the input, at least 6 and at most
// `mostRecords`.
struct FuzzVolume {
    int sectorsPerCluster = 8;
    uint64_t mftSector = 0;
    int32_t records = 0;
};
FuzzVolume setUpFuzzVolume(FuzzEngine &e, size_t inputSize, int32_t mostRecords);

// While it lives, output files stop growing at 64 MiB (a write past that fails) instead of
// filling the disk when a damaged size asks for terabytes.
class OutputSizeLimit {
public:
    OutputSizeLimit();
    ~OutputSizeLimit();
    OutputSizeLimit(const OutputSizeLimit &) = delete;
    OutputSizeLimit &operator=(const OutputSizeLimit &) = delete;

private:
    struct rlimit saved_;
};

// A fresh empty folder under the system temporary folder for files a target writes; removed
// (with everything in it) by removeFuzzFolder. Aborts when anything was written outside it.
QString makeFuzzFolder();
void removeFuzzFolder(const QString &folder);
