#include "platform/linux/LinuxPlatform.h"

#include "platform/images/DiskImage.h"
#include "platform/images/RescuedImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool skippedBlockDevice(const QString &name)
{
    static const char *const prefixes[] = {"ram", "zram", "sr", "fd", "dm-", "md"};
    for (const char *p : prefixes)
        if (name.startsWith(QLatin1String(p)))
            return true;
    if (name.startsWith(QLatin1String("loop")))
        return !QFile::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name));
    return false;
}

QString readSysText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// Kernel name ("sda") of a block-device path, empty for anything else.
QString blockDeviceName(const QString &path, dev_t *rdev = nullptr)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return {};
    if (rdev)
        *rdev = st.st_rdev;
    QString link = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)))
                       .canonicalFilePath();
    return link.isEmpty() ? QString() : QFileInfo(link).fileName();
}

// Unescapes the octal escapes (\040 ...) of /proc/self/mountinfo fields.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

struct MountInfo {
    unsigned devMajor = 0, devMinor = 0;
    QString mountPoint;
};

QList<MountInfo> readMountInfo()
{
    QList<MountInfo> mounts;
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return mounts;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> mm = fields[2].split(':');
        if (mm.size() != 2)
            continue;
        mounts.append({mm[0].toUInt(), mm[1].toUInt(), unescapeMountField(fields[4])});
    }
    return mounts;
}

// Kernel name of the block device major:minor, and the name of its whole disk.
bool deviceNames(unsigned maj, unsigned min, QString &name, QString &parent)
{
    QString link = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(maj).arg(min)).canonicalFilePath();
    if (link.isEmpty())
        return false;
    QFileInfo info(link);
    name = info.fileName();
    parent = QFile::exists(link + QStringLiteral("/partition")) ? QFileInfo(info.path()).fileName() : name;
    return true;
}

// A raw image file or block device: pread on a read-only descriptor.
class FileDiskSource final : public DiskSource {
public:
    explicit FileDiskSource(int fd) : fd_(fd) {}
    ~FileDiskSource() override { ::close(fd_); }
    int descriptor() const { return fd_; }

    bool readAt(uint64_t offset, void *buffer, size_t length) override
    {
        size_t done = 0;
        auto *out = static_cast<char *>(buffer);
        while (done < length) {
            ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    uint64_t size() override
    {
        uint64_t bytes = 0;
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return 0;
        if (S_ISBLK(st.st_mode))
            return ::ioctl(fd_, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
        return S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    }

    uint32_t logicalSectorBytes() override
    {
        struct stat st {};
        int bytes = 0;
        if (::fstat(fd_, &st) != 0 || !S_ISBLK(st.st_mode) || ::ioctl(fd_, BLKSSZGET, &bytes) != 0 || bytes <= 0)
            return 0;
        return uint32_t(bytes);
    }

private:
    int fd_;
};

} // namespace

namespace {

// A first sector that is all lines of text (no NUL, no control byte but tab and line ends) and carries no
// partition-table signature: a text file, not a disk.
bool looksLikeText(const uint8_t *sector, size_t length)
{
    if (length >= 512 && sector[510] == 0x55 && sector[511] == 0xAA)
        return false;
    bool lineEnd = false;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = sector[i];
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F)
            return false;
        lineEnd = lineEnd || b == '\n';
    }
    return lineEnd;
}

DiskProblem problemOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return DiskProblem::Missing;
    case EACCES:
    case EPERM:
        return DiskProblem::NoPermission;
    default:
        return DiskProblem::Other;
    }
}

// Why a plain file opened as `fd` cannot be a disk; None when it can.
DiskProblem fileProblem(int fd, const struct stat &st, QString &error)
{
    if (!S_ISREG(st.st_mode))
        return DiskProblem::None;
    if (st.st_size == 0) {
        error = QStringLiteral("empty file (0 bytes)");
        return DiskProblem::Empty;
    }
    if (st.st_size < 512) {
        error = QStringLiteral("not a disk image: %1 bytes, less than one sector").arg(qint64(st.st_size));
        return DiskProblem::NotDiskImage;
    }
    uint8_t sector[512];
    if (::pread(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector) && looksLikeText(sector, sizeof sector)) {
        error = QStringLiteral("not a disk image: it holds text");
        return DiskProblem::NotDiskImage;
    }
    return DiskProblem::None;
}

} // namespace

DiskOpen LinuxPlatform::openPath(const QString &path)
{
    const ImageFormat format = detectImageFormat(path);
    if (format != ImageFormat::Raw) {
        DiskOpen image = openDiskImage(format, path);
        if (!image.source)
            image.problem = DiskProblem::Damaged;
        return image;
    }
    DiskOpen opened;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        opened.problem = problemOfErrno(errno);
        opened.error = QString::fromLocal8Bit(std::strerror(errno));
        return opened;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        opened.error = QStringLiteral("is a folder");
        opened.problem = DiskProblem::Folder;
        return opened;
    }
    opened.problem = fileProblem(fd, st, opened.error);
    if (opened.problem != DiskProblem::None) {
        ::close(fd);
        return opened;
    }
    opened.source = std::make_unique<FileDiskSource>(fd);
    return withRescueMap(path, std::move(opened)); // an image being rescued: only its finished bytes read
}

LinuxPlatform::LinuxPlatform(QStringList diskPaths) : disks_(std::move(diskPaths))
{
    if (disks_.isEmpty()) {
        const QString env = qEnvironmentVariable("VELMO_DISKS");
        if (!env.isEmpty())
            disks_ = env.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    }
    if (disks_.isEmpty())
        disks_ = systemDisks();
}

LinuxPlatform::~LinuxPlatform()
{
    while (!open_.empty())
        closeDisk(open_.begin()->first);
}

QStringList LinuxPlatform::systemDisks()
{
    QStringList names = QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                                                     QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        if (!skippedBlockDevice(name))
            paths << QStringLiteral("/dev/") + name;
    return paths;
}

QString LinuxPlatform::diskPath(int disk) const
{
    return disk >= 0 && disk < kMaxDisks && disk < disks_.size() ? disks_[disk] : QString();
}

int LinuxPlatform::openDisk(int disk)
{
    const QString path = diskPath(disk);
    if (path.isEmpty())
        return kInvalidHandle;
    DiskOpen opened = openPath(path);
    if (!opened.source) {
        openErrors_[disk] = {opened.problem == DiskProblem::None ? DiskProblem::Other : opened.problem, opened.error};
        return kInvalidHandle;
    }
    openErrors_.erase(disk);
    OpenDisk entry;
    int handle = kInvalidHandle;
    if (auto *file = dynamic_cast<FileDiskSource *>(opened.source.get())) {
        handle = file->descriptor();
    } else {
        handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return kInvalidHandle;
        entry.heldDescriptor = handle;
    }
    entry.source = std::move(opened.source);
    entry.disk = disk;
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        open_[handle] = std::move(entry);
    }
    return handle;
}

QString LinuxPlatform::diskOpenError(int disk)
{
    const auto it = openErrors_.find(disk);
    return it == openErrors_.end() ? QString() : it->second.error;
}

DiskProblem LinuxPlatform::diskOpenProblem(int disk)
{
    const auto it = openErrors_.find(disk);
    return it == openErrors_.end() ? DiskProblem::None : it->second.problem;
}

DiskSource *LinuxPlatform::source(int handle)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.source.get();
}

void LinuxPlatform::closeDisk(int handle)
{
    OpenDisk closing;
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        const auto it = open_.find(handle);
        if (it == open_.end())
            return;
        closing = std::move(it->second);
        open_.erase(it);
    }
    const int held = closing.heldDescriptor;
    closing.source.reset(); // closes the source first
    if (held >= 0)
        ::close(held);
}

bool LinuxPlatform::readAt(int handle, uint64_t offset, void *buffer, size_t length)
{
    DiskSource *disk = source(handle);
    return disk && disk->readAt(offset, buffer, length);
}

uint64_t LinuxPlatform::openDiskBytes(int handle)
{
    DiskSource *disk = source(handle);
    return disk ? disk->size() : 0;
}

uint32_t LinuxPlatform::openDiskSectorBytes(int handle)
{
    DiskSource *disk = source(handle);
    return disk ? disk->logicalSectorBytes() : 0;
}

bool LinuxPlatform::openDiskPartlyRescued(int handle)
{
    DiskSource *disk = source(handle);
    return disk && disk->partlyRescued();
}

bool LinuxPlatform::openDiskBytesRescued(int handle, uint64_t offset, uint64_t length)
{
    DiskSource *disk = source(handle);
    return !disk || disk->rescued(offset, length);
}

bool LinuxPlatform::diskGeometry(int disk, DiskGeometry &geometry)
{
    // The disk's open source when it has one: an image library need not open it all again.
    uint64_t bytes = 0;
    DiskSource *openSource = nullptr;
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        const auto open = std::find_if(open_.begin(), open_.end(), [disk](const auto &e) { return e.second.disk == disk; });
        if (open != open_.end())
            openSource = open->second.source.get();
    }
    if (openSource) {
        bytes = openSource->size();
    } else {
        const int handle = openDisk(disk);
        if (handle == kInvalidHandle)
            return false;
        bytes = openDiskBytes(handle);
        closeDisk(handle);
    }
    if (bytes == 0)
        return false;
    geometry.bytesPerSector = 512;
    geometry.tracksPerCylinder = 255;
    geometry.sectorsPerTrack = 63;
    geometry.cylinders = (bytes / 512) / (255 * 63);
    return true;
}

QString LinuxPlatform::mountText(int disk, uint64_t startSector)
{
    const QString diskName = blockDeviceName(diskPath(disk));
    if (diskName.isEmpty())
        return {};
    // The kernel's partition device of this disk that starts at the same sector.
    const QString sysDir = QStringLiteral("/sys/block/") + diskName;
    const QStringList children = QDir(sysDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &child : children) {
        const QString start = readSysText(sysDir + QLatin1Char('/') + child + QStringLiteral("/start"));
        if (start.isEmpty() || start.toULongLong() != startSector)
            continue;
        const QStringList dev = readSysText(sysDir + QLatin1Char('/') + child + QStringLiteral("/dev")).split(':');
        if (dev.size() != 2)
            return {};
        for (const MountInfo &m : readMountInfo())
            if (m.devMajor == dev[0].toUInt() && m.devMinor == dev[1].toUInt())
                return QLatin1Char('(') + m.mountPoint + QLatin1Char(')');
        return {};
    }
    return {};
}

QList<MountedVolume> LinuxPlatform::mountedVolumes(int disk)
{
    QList<MountedVolume> volumes;
    const QString diskName = blockDeviceName(diskPath(disk));
    if (diskName.isEmpty())
        return volumes;
    for (const MountInfo &m : readMountInfo()) {
        QString name, parent;
        if (!deviceNames(m.devMajor, m.devMinor, name, parent) || parent != diskName)
            continue;
        struct statvfs vfs {};
        if (::statvfs(QFile::encodeName(m.mountPoint).constData(), &vfs) != 0)
            continue;
        volumes.append({m.mountPoint, uint64_t(vfs.f_blocks) * vfs.f_frsize});
    }
    return volumes;
}

bool LinuxPlatform::folderOnDisk(const QString &folder, int disk)
{
    const QString diskName = blockDeviceName(diskPath(disk));
    if (diskName.isEmpty())
        return false; // an image file: writing elsewhere cannot harm it
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    QString name, parent;
    if (!deviceNames(major(st.st_dev), minor(st.st_dev), name, parent))
        return false;
    return name == diskName || parent == diskName;
}

QString LinuxPlatform::dataFolder()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    QDir dir;
    if (dir.mkpath(beside) && QFileInfo(beside).isWritable())
        return beside;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/data");
    dir.mkpath(user);
    return user;
}
