#pragma once
// The operating-system services the engine uses: raw disks, mounts, output files, folders.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

constexpr int kInvalidHandle = -1;
constexpr int kMaxDisks = 20;

struct DiskGeometry {
    uint64_t cylinders = 0;
    uint32_t tracksPerCylinder = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
};

// Why a disk did not open.
enum class DiskProblem {
    None,
    Missing,      // no such file or device
    NoPermission, // not readable by this user
    Empty,        // a file of 0 bytes
    NotDiskImage, // a file that cannot hold a disk (smaller than a sector, or text)
    Folder,
    Damaged,      // a disk-image format recognised but damaged or incomplete
    Other,
};

struct MountedVolume {
    QString mountPoint;
    uint64_t totalBytes = 0;
};

class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // Path of disk n (0 .. kMaxDisks-1), empty when there is no such disk.
    virtual QString diskPath(int disk) const = 0;
    // Opens disk n read-only; kInvalidHandle when it does not open.
    virtual int openDisk(int disk) = 0;
    virtual void closeDisk(int handle) = 0;
    // Reads exactly `length` bytes at `offset`; false (buffer unspecified) when that fails.
    virtual bool readAt(int handle, uint64_t offset, void *buffer, size_t length) = 0;
    // Length in bytes of the disk open as `handle`; 0 when it cannot be told.
    virtual uint64_t openDiskBytes(int handle) { (void)handle; return 0; }
    // Logical sector size in bytes of the disk open as `handle` (a block device's); 0 when the
    // disk does not tell it (an image file).
    virtual uint32_t openDiskSectorBytes(int handle) { (void)handle; return 0; }
    // Whether the disk open as `handle` is an image whose mapfile leaves areas never read from
    // the disk it was made of, and whether bytes [offset, offset + length) were read (true for
    // every other disk).
    virtual bool openDiskPartlyRescued(int handle) { (void)handle; return false; }
    virtual bool openDiskBytesRescued(int handle, uint64_t offset, uint64_t length)
    {
        (void)handle, (void)offset, (void)length;
        return true;
    }
    // Emulated drive geometry of disk n (512-byte sectors, 255 heads, 63 sectors per track).
    virtual bool diskGeometry(int disk, DiskGeometry &geometry) = 0;

    // "(mount point)" of the partition of disk n starting at `startSector`, empty when not mounted.
    virtual QString mountText(int disk, uint64_t startSector) = 0;
    // Volumes mounted from disk n (for the size-based guess).
    virtual QList<MountedVolume> mountedVolumes(int disk) = 0;
    // True when `folder` lives on a file system of disk n (copying there could overwrite lost data).
    virtual bool folderOnDisk(const QString &folder, int disk) = 0;

    // Folder for working files.
    virtual QString dataFolder() = 0;

    // Why the last openDisk(n) failed: the problem and its words (empty / None when it opened).
    virtual QString diskOpenError(int disk) { (void)disk; return {}; }
    virtual DiskProblem diskOpenProblem(int disk) { (void)disk; return DiskProblem::None; }
};
