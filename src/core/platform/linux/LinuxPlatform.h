#pragma once
#include "platform/DiskSource.h"
#include "platform/PlatformServices.h"

#include <map>
#include <mutex>

// Linux implementation: disks are the paths given on the command line or in VELMO_DISKS,
// else the machine's whole-disk block devices.
class LinuxPlatform : public PlatformServices {
public:
    // `diskPaths`: explicit disk paths (images or devices); empty = VELMO_DISKS or /sys/block.
    explicit LinuxPlatform(QStringList diskPaths = {});
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform &) = delete;
    LinuxPlatform &operator=(const LinuxPlatform &) = delete;

    QString diskPath(int disk) const override;
    int openDisk(int disk) override;
    void closeDisk(int handle) override;
    bool readAt(int handle, uint64_t offset, void *buffer, size_t length) override;
    uint64_t openDiskBytes(int handle) override;
    uint32_t openDiskSectorBytes(int handle) override;
    bool openDiskPartlyRescued(int handle) override;
    bool openDiskBytesRescued(int handle, uint64_t offset, uint64_t length) override;
    bool diskGeometry(int disk, DiskGeometry &geometry) override;
    QString mountText(int disk, uint64_t startSector) override;
    QList<MountedVolume> mountedVolumes(int disk) override;
    bool folderOnDisk(const QString &folder, int disk) override;
    QString dataFolder() override;
    QString diskOpenError(int disk) override;
    DiskProblem diskOpenProblem(int disk) override;

    // Opens the disk or image at `path` read-only: a disk-image format by its content, else the
    // file or device as it is. A file that cannot hold a disk (empty, smaller than a sector, text)
    // does not open; `problem` and `error` say why.
    static DiskOpen openPath(const QString &path);

    const QStringList &disks() const { return disks_; }
    // Whole-disk block devices of this machine, in name order.
    static QStringList systemDisks();

private:
    DiskSource *source(int handle);

    QStringList disks_;
    // Open disks by handle. A handle is a read-only descriptor of the disk's path: the raw
    // source's own, or one held beside an image library's handle (released on close).
    struct OpenDisk {
        std::unique_ptr<DiskSource> source;
        int heldDescriptor = -1;
        int disk = -1;
    };
    std::map<int, OpenDisk> open_;
    std::mutex openMutex_; // reader threads look handles up while the main thread opens and closes
    struct OpenFailure {
        DiskProblem problem = DiskProblem::None;
        QString error;
    };
    std::map<int, OpenFailure> openErrors_;            // by disk: why it last failed to open
};
