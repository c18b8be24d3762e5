#include "session/DiskList.h"

#include "session/BareVolume.h"
#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "fat/FatBootSector.h"
#include "fat/FatLabel.h"
#include "ntfs/BootSector.h"
#include "ntfs/MftRecord.h"
#include "partitions/ForeignFileSystem.h"
#include "partitions/PartitionTable.h"
#include "state/Recovery.h"
#include "util/ByteView.h"
#include "vss/ShadowLines.h"

#include <QFileInfo>
#include <QMap>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t kSector = 512;
const QString kLocalDisk = QStringLiteral("本地磁盘");

// Puts back the two bytes at 510..511 of the first sector of an MFT record from its
// update sequence array (the rest of the record is not needed for the label).
void fixFirstSector(uint8_t *sector)
{
    ByteView b(sector, kSector);
    const uint16_t usaOffset = b.u16(4);
    if (b.u16(6) >= 2 && b.has(usaOffset + 2u, 2) && b.u16(510) == b.u16(usaOffset)) {
        sector[510] = sector[usaOffset + 2];
        sector[511] = sector[usaOffset + 3];
    }
}

QString ntfsVolumeName(ByteView record)
{
    size_t offset = record.u16(20);
    for (int guard = 0; guard < 64 && record.has(offset, 24); ++guard) {
        const uint32_t type = record.u32(offset);
        const uint16_t length = record.u16(offset + 4);
        if (type == 0xFFFFFFFF || length == 0)
            return {};
        if (record.u8(offset) == 0x60) {
            const int count = record.u8(offset + 16) / 2;
            const size_t valueOffset = offset + record.u8(offset + 20);
            QString label;
            for (int i = 0; i < count && record.has(valueOffset + size_t(i) * 2, 2); ++i) {
                const uint16_t unit = record.u16(valueOffset + size_t(i) * 2);
                if (unit == 0 && i >= 1)
                    break;
                label.append(QChar(unit));
            }
            return label.isEmpty() ? kLocalDisk : label;
        }
        offset += length;
    }
    return {};
}

QString ntfsLabel(Recovery &r, uint64_t start, ByteView boot)
{
    const NtfsGeometry geometry = decodeNtfsBootSector(boot).geometry;
    const uint64_t recordBytes = isSupportedRecordSize(geometry.mftRecordBytes) ? geometry.mftRecordBytes : kMftRecordSize;
    const uint64_t offset = (start + uint64_t(geometry.mftStartSectors())) * kSector + 3 * recordBytes;
    uint8_t sector[kSector];
    if (!ReadDisk512(r, offset, sector))
        return {};
    ByteView record(sector, kSector);
    if (!record.equals(0, "FILE", 4) || !isRecordNumbered(record, 3)) // $Volume (either record layout)
        return {};
    fixFirstSector(sector);
    return ntfsVolumeName(record);
}

} // namespace

// The first bytes of the volume at byte `offset` of the open disk: as many as the foreign probe
// looks at, or 4 KiB of a short disk; 0 when they cannot be read.
static size_t readVolumeHead(Recovery &r, uint64_t offset, std::vector<uint8_t> &head)
{
    head.resize(kForeignProbeBytes);
    size_t length = head.size();
    if (!readDiskBytes(r, offset, head.data(), length) && !readDiskBytes(r, offset, head.data(), length = 4096))
        return 0;
    return length;
}

namespace {

// The open disk as one volume of a file system this program cannot read.
BareVolume bareForeignVolumeOf(Recovery &r)
{
    std::vector<uint8_t> head;
    const size_t length = readVolumeHead(r, 0, head);
    if (length == 0)
        return {};
    return bareForeignVolume(ByteView(head.data(), length), readableDeviceEnd(r) / kSector);
}

// The partitions of the open disk n: its table's, or the one volume the whole disk is.
QList<PartitionEntry> diskPartitions(Recovery &r, int disk)
{
    uint8_t sector0[kSector];
    if (ReadDisk512(r, 0, sector0)) {
        const BareVolume bare = bareVolumeAt(sector0, readableDeviceEnd(r) / kSector);
        if (bare.found) {
            PartitionEntry entry;
            entry.disk = disk;
            entry.startSector = 0;
            entry.sectorCount = bare.sectorCount;
            return {entry};
        }
        if (const BareVolume foreign = bareForeignVolumeOf(r); foreign.found) {
            PartitionEntry entry;
            entry.disk = disk;
            entry.startSector = 0;
            entry.sectorCount = foreign.sectorCount;
            return {entry};
        }
    }
    return readPartitionTable(r, disk).partitions;
}

} // namespace

bool isListedPartition(uint64_t startSector, uint64_t sectorCount)
{
    // Sector 0 holds a volume only on a disk that is one bare volume: listed whatever its size.
    return startSector == 0 || sectorCount > 16384;
}

QString partitionLineText(int disk, const QString &letter, const QString &label, uint64_t sectorCount,
                          const QString &note)
{
    // Built piece by piece: a label read from disk may hold "%1" and must show as it is.
    return QStringLiteral("disk") + QString::number(disk) + QLatin1Char(':') + letter + label + QLatin1Char(' ') +
           SectorsToText(sectorCount) + (note.isEmpty() ? QString() : QLatin1Char(' ') + note) +
           QString(151, QLatin1Char(' ')) + QLatin1Char('-') + QString::number(sectorCount);
}

QString diskLineText(int disk, uint64_t bytes)
{
    return QStringLiteral("物理盘") + QString::number(disk) + QLatin1Char(' ') + BytesToText(bytes);
}

QString ReadVolumeLabel(Recovery &r, uint64_t startSector)
{
    uint8_t boot[kSector];
    if (!ReadDisk512(r, startSector * kSector, boot))
        return {};
    ByteView b(boot, kSector);
    if (b.u8(0) != 0xEB || b.u8(2) != 0x90)
        return {};
    switch (b.u8(1)) {
    case 0x3C:
    case 0x58:
        return readFatVolumeLabel(diskRead(r), startSector);
    case 0x52:
        return ntfsLabel(r, startSector, b);
    case 0x76:
        return b.equals(3, "EXFAT", 5) ? readFatVolumeLabel(diskRead(r), startSector) : QString();
    default:
        return {};
    }
}

QString fileSystemNameAt(Recovery &r, uint64_t startSector)
{
    std::vector<uint8_t> head;
    const size_t length = readVolumeHead(r, startSector * kSector, head);
    if (length == 0)
        return {};
    const ByteView bytes(head.data(), length);
    const ByteView boot(head.data(), kSector);
    if (boot.equals(3, "NTFS    ", 8))
        return QStringLiteral("NTFS");
    if (const BootResult fat = decodeFatBootSector(boot, 0, 0); fat.ok())
        return fatKindName(fat.layout.kind);
    if (const BootResult exfat = decodeExfatBootSector(boot, 0, 0); exfat.ok())
        return fatKindName(exfat.layout.kind);
    return foreignFileSystemName(bytes);
}

QString LetterFromMountedDevices(Recovery &r, int disk, uint64_t startSector)
{
    const QString text = r.platform.mountText(disk, startSector);
    r.session.assignedLetters += text;
    return text;
}

QString LetterBySize(Recovery &r, int disk, uint64_t sectorCount)
{
    QString best;
    int64_t min = 10000000;
    bool tie = false;
    for (const MountedVolume &v : r.platform.mountedVolumes(disk)) {
        const QString text = QLatin1Char('(') + v.mountPoint + QLatin1Char(')');
        if (r.session.assignedLetters.contains(text))
            continue;
        const int32_t delta = int32_t(uint32_t(sectorCount) - uint32_t(v.totalBytes / kSector));
        const int64_t diff = std::llabs(int64_t(delta));
        if (diff == min) {
            tie = true;
        } else if (diff < min) {
            best = text;
            min = diff;
            tie = false;
        }
    }
    return !tie && min <= 100000 ? best : QStringLiteral("    ");
}

uint64_t DiskSectorCount(Recovery &r, int disk)
{
    DiskGeometry g;
    if (!r.platform.diskGeometry(disk, g))
        return 0;
    return g.cylinders * g.tracksPerCylinder * g.sectorsPerTrack;
}

namespace {

// What the user is told about a disk that did not open.
QString problemText(DiskProblem problem, const QString &detail)
{
    switch (problem) {
    case DiskProblem::Missing:
        return QStringLiteral("文件不存在");
    case DiskProblem::NoPermission:
        return QStringLiteral("没有权限读取（请以管理员/root 身份运行）");
    case DiskProblem::Empty:
        return QStringLiteral("是空文件（0 字节）");
    case DiskProblem::NotDiskImage:
        return QStringLiteral("不是磁盘映像（") + detail + QStringLiteral("）");
    case DiskProblem::Folder:
        return QStringLiteral("是文件夹，不是磁盘");
    case DiskProblem::Damaged:
        return detail; // the image library's words: the image is damaged or incomplete
    default:
        return QStringLiteral("无法打开：") + detail;
    }
}

// "磁盘N PATH：what" for the notice.
QString diskNote(Recovery &r, int disk, const QString &what)
{
    return QStringLiteral("磁盘%1 %2: %3").arg(disk).arg(r.platform.diskPath(disk), what);
}

} // namespace

QString pastEndMark(bool imageFile)
{
    return imageFile ? QStringLiteral("分区超出镜像末尾") : QStringLiteral("分区超出磁盘末尾");
}

void refreshDiskList(Recovery &r)
{
    r.session.listLines.clear();
    r.session.assignedLetters.clear();
    r.session.partitions.clear();
    r.session.disks.clear();
    QStringList problems;      // disks that did not open, and disks whose partitions run past their end
    bool permission = false;   // a disk did not open for lack of rights
    QMap<int, uint64_t> diskSectors; // sectors each opened disk really has
    QStringList fileSystems;         // of each entry of `partitions`
    for (int j = 0; j < kMaxDisks; ++j) {
        if (!openDevice(r, j)) {
            const DiskProblem problem = r.platform.diskOpenProblem(j);
            permission = permission || problem == DiskProblem::NoPermission;
            if (problem != DiskProblem::None && problem != DiskProblem::NoPermission)
                problems << diskNote(r, j, problemText(problem, r.platform.diskOpenError(j)));
            continue;
        }
        diskSectors.insert(j, readableDeviceEnd(r) / kSector);
        for (PartitionEntry entry : diskPartitions(r, j)) {
            entry.volumeLabel = ReadVolumeLabel(r, entry.startSector);
            entry.letterText = LetterFromMountedDevices(r, j, entry.startSector);
            fileSystems << fileSystemNameAt(r, entry.startSector);
            r.session.partitions.append(entry);
            noteShadowCopies(r, r.session.partitions.size() - 1);
        }
        closeDevice(r);
    }
    QMap<int, int> pastEnd; // partitions past the end, by disk
    for (int i = 0; i < r.session.partitions.size(); ++i) {
        const PartitionEntry &e = r.session.partitions[i];
        const QString label = e.volumeLabel.isEmpty() ? kLocalDisk : e.volumeLabel;
        const QString letter = e.letterText.isEmpty() ? LetterBySize(r, e.disk, e.sectorCount) : e.letterText;
        const uint64_t sectors = diskSectors.value(e.disk);
        const bool cut = e.startSector >= sectors || e.sectorCount > sectors - e.startSector;
        if (cut)
            ++pastEnd[e.disk];
        const QString note = cut ? pastEndMark(QFileInfo(r.platform.diskPath(e.disk)).isFile()) : QString();
        if (isListedPartition(e.startSector, e.sectorCount)) {
            r.session.listLines.append({partitionLineText(e.disk, letter, label, e.sectorCount, note), i, e.disk, 0,
                                fileSystems.value(i)});
            appendShadowCopyLines(r, i, letter);
        }
    }
    for (auto it = pastEnd.cbegin(); it != pastEnd.cend(); ++it)
        problems << diskNote(r, it.key(),
                             QStringLiteral("%1 个分区超出末尾（%2），超出的部分读不到")
                                 .arg(it.value())
                                 .arg(pastEndMark(QFileInfo(r.platform.diskPath(it.key())).isFile())));
    for (int k = 0; k < kMaxDisks; ++k) {
        DiskGeometry g;
        if (!r.platform.diskGeometry(k, g))
            continue;
        const uint64_t bytes = g.cylinders * g.tracksPerCylinder * 512 * g.sectorsPerTrack;
        r.session.disks.append({k, DiskSectorCount(r, k)});
        r.session.listLines.append({diskLineText(k, bytes), -1, k, 0, QString()});
    }
    r.ui.setStatusText(QStringLiteral("   刷新磁盘成功~!"));
    if (!problems.isEmpty())
        r.ui.information(QStringLiteral("温馨提示"),
                         QStringLiteral("以下磁盘无法读取或不完整：\n") + problems.join(QLatin1Char('\n')), true);
    if (r.session.listLines.isEmpty()) {
        if (permission || problems.isEmpty()) {
            r.ui.setStatusText(QStringLiteral(
                "权限不够，不能直接读取硬盘，请关闭软件，然后右击软件图标选择《以管理员身份运行》!"));
            r.ui.showPermissionNotice();
        } else {
            r.ui.setStatusText(QStringLiteral("没有可以读取的磁盘：") + problems.join(QStringLiteral("；")));
        }
    }
    r.ui.diskListChanged();
}
