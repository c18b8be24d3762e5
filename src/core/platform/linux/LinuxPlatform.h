#pragma once
#include "platform/PlatformServices.h"

// Linux implementation: disks are the paths given on the command line or in VELMO_DISKS,
// else the machine's whole-disk block devices.
class LinuxPlatform : public PlatformServices {
public:
    // `diskPaths`: explicit disk paths (images or devices); empty = VELMO_DISKS or /sys/block.
    explicit LinuxPlatform(QStringList diskPaths = {});

    QString diskPath(int disk) const override;
    int openDisk(int disk) override;
    void closeDisk(int handle) override;
    bool readAt(int handle, uint64_t offset, void *buffer, size_t length) override;
    uint64_t openDiskBytes(int handle) override;
    bool diskGeometry(int disk, DiskGeometry &geometry) override;
    QString mountText(int disk, uint64_t startSector) override;
    QList<MountedVolume> mountedVolumes(int disk) override;
    bool folderOnDisk(const QString &folder, int disk) override;
    QString dataFolder() override;

    const QStringList &disks() const { return disks_; }
    // Whole-disk block devices of this machine, in name order.
    static QStringList systemDisks();

private:
    QStringList disks_;
};
