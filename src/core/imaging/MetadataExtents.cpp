#include "imaging/MetadataExtents.h"

#include "RecoveryUi.h"
#include "fat/FatVolume.h"
#include "ntfs/Attribute.h"
#include "ntfs/BootSector.h"
#include "ntfs/MftLocator.h"
#include "ntfs/RecordAttributes.h"
#include "session/RawReader.h"
#include "partitions/PartitionTable.h"
#include "state/Recovery.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kGptArrayBytes = 16384;
constexpr int kMaxFatFolders = 1000000;

// The source as the one disk of a platform, so that the partition-table reader reads it too.
class RescuePlatform final : public PlatformServices {
public:
    explicit RescuePlatform(MetadataRescue &rescue) : rescue_(rescue) {}
    QString diskPath(int disk) const override { return disk == 0 ? QStringLiteral("imaging") : QString(); }
    int openDisk(int disk) override { return disk == 0 ? 1 : kInvalidHandle; }
    void closeDisk(int) override {}
    bool readAt(int handle, uint64_t offset, void *buffer, size_t length) override
    {
        return handle == 1 && rescue_.read(offset, buffer, length);
    }
    uint64_t openDiskBytes(int) override { return rescue_.size(); }
    bool diskGeometry(int, DiskGeometry &g) override
    {
        g.bytesPerSector = 512;
        g.tracksPerCylinder = 255;
        g.sectorsPerTrack = 63;
        g.cylinders = rescue_.size() / 512 / (255 * 63);
        return true;
    }
    QString mountText(int, uint64_t) override { return {}; }
    QList<MountedVolume> mountedVolumes(int) override { return {}; }
    bool folderOnDisk(const QString &, int) override { return false; }
    QString dataFolder() override { return QDir::tempPath(); }

private:
    MetadataRescue &rescue_;
};

class SilentUi final : public RecoveryUi {
public:
    void begin(ProgressJob) override {}
    void range(int, int) override {}
    void advance(int) override {}
    void text(const QString &) override {}
    void end(const QString &) override {}
    QString chooseFolder(const QString &) override { return {}; }
    bool askYesNo(const QString &, const QString &) override { return false; }
    void setStatusText(const QString &) override {}
    void information(const QString &, const QString &, bool, NoticeButton) override {}
    void showPermissionNotice() override {}
};

class RescueVolumeReader final : public VolumeReader {
public:
    explicit RescueVolumeReader(MetadataRescue &rescue) : rescue_(rescue) {}
    bool read(uint64_t offset, void *buffer, size_t length) override { return rescue_.read(offset, buffer, length); }

private:
    MetadataRescue &rescue_;
};

struct Extent {
    uint64_t offset, length;
};

// Extents in disk order, overlapping ones joined, then rescued.
void rescueInOrder(MetadataRescue &rescue, std::vector<Extent> extents)
{
    std::sort(extents.begin(), extents.end(), [](const Extent &a, const Extent &b) { return a.offset < b.offset; });
    for (const Extent &e : extents) {
        if (rescue.stopped())
            return;
        rescue.rescue(e.offset, e.length);
    }
}

// Disk extents of the clusters of `runs` (holes left out), within the source.
void addRunExtents(std::vector<Extent> &out, const std::vector<DataRun> &runs, uint64_t volumeOffset,
                   uint64_t clusterBytes, uint64_t sourceBytes)
{
    for (const DataRun &run : runs) {
        if (run.sparse || run.lcn < 0 || run.length == 0)
            continue;
        const uint64_t offset = volumeOffset + uint64_t(run.lcn) * clusterBytes;
        if (offset >= sourceBytes)
            continue;
        out.push_back({offset, std::min(run.length * clusterBytes, sourceBytes - offset)});
    }
}

// Runs of every non-resident attribute of `type`, named ones included (a folder's "$I30"),
// across its extents.
std::vector<DataRun> runsOfType(const RecordAttributes &attrs, uint32_t type)
{
    std::vector<RunExtent> extents;
    for (const PlacedAttribute *a : attrs.allOf(type)) {
        const ByteView rec = a->rec();
        if (isNonResident(rec, a->pos))
            extents.push_back({a->firstVcn, decodeRunList(rec, size_t(runListPos(rec, a->pos)), SparseRuns::Keep)});
    }
    return mergeExtentsByVcn(std::move(extents));
}

void rescueNtfs(MetadataRescue &rescue, uint64_t volumeOffset, const NtfsGeometry &boot)
{
    const uint64_t size = rescue.size();
    const uint64_t clusterBytes = boot.clusterSectors512() * kSector;
    if (clusterBytes == 0)
        return;
    rescue.rescue(volumeOffset, 16 * kSector); // $Boot
    const uint64_t backup = volumeOffset + boot.totalSectors * boot.bytesPerSector;
    if (backup < size)
        rescue.rescue(backup, boot.bytesPerSector);

    NtfsGeometry geometry = boot;
    geometry.bytesPerSector = kSector;
    geometry.sectorsPerCluster = boot.clusterSectors512();
    const uint32_t recordBytes = isSupportedRecordSize(boot.mftRecordBytes) ? boot.mftRecordBytes : kMftRecordSize;
    geometry.mftRecordBytes = recordBytes;
    const uint64_t start = volumeOffset / kSector;
    const int64_t spc = int64_t(geometry.sectorsPerCluster);
    RescueVolumeReader reader(rescue);
    const uint64_t mirror = volumeOffset + boot.mftMirrorCluster * clusterBytes;
    auto runs = mftRunsOfRecord(reader, start, uint64_t(int64_t(start) + boot.mftStartSectors()), spc,
                                size / recordBytes, recordBytes);
    if (!runs && mirror < size) // record 0 unreadable: the mirror's copy of it
        runs = mftRunsOfRecord(reader, start, mirror / kSector, spc, size / recordBytes, recordBytes);
    std::vector<Extent> mft;
    for (const MftRun &run : runs.value_or(std::vector<MftRun>{}))
        if (run.recordCount > 0)
            mft.push_back({run.startSector * kSector, uint64_t(run.recordCount) * recordBytes});
    rescueInOrder(rescue, mft);
    if (mirror < size)
        rescue.rescue(mirror, std::max<uint64_t>(4 * recordBytes, clusterBytes));
    if (!runs)
        return;

    // The index allocations of the folders in use, and $Bitmap.
    const Volume volume = volumeAt(reader, start, geometry, *runs);
    std::vector<Extent> indexes, bitmap;
    const uint32_t records = volume.recordCount();
    for (uint32_t n = 0; n < records && !rescue.stopped(); ++n) {
        const RecordResult record = volume.readRecord(n);
        if (!record.ok() || record.image.view().u64(kRecordBaseReference) != 0)
            continue;
        const uint16_t flags = recordFlags(record.image.view());
        if (flags != 3 && n != 6)
            continue;
        const RecordAttributes attrs = RecordAttributes::read(volume, n, record.image);
        if (flags == 3)
            addRunExtents(indexes, runsOfType(attrs, attrIndexAllocation), volumeOffset, clusterBytes, size);
        if (n == 6)
            addRunExtents(bitmap, attrs.mergedRuns(attrData), volumeOffset, clusterBytes, size);
    }
    rescueInOrder(rescue, indexes);
    rescueInOrder(rescue, bitmap);
}

// The FATs, the fixed root folder, and every folder's clusters (read through the folder walk).
bool rescueFat(MetadataRescue &rescue, uint64_t volumeOffset)
{
    const FatRead read = [&rescue](uint64_t offset, void *buffer, size_t length) {
        return rescue.read(offset, buffer, length);
    };
    const FatOpenResult opened = FatVolume::open(read, volumeOffset);
    if (!opened.volume)
        return false;
    const FatVolume &volume = *opened.volume;
    const FatLayout &layout = volume.layout();
    rescue.rescue(volumeOffset, layout.fatOffset > volumeOffset ? layout.fatOffset - volumeOffset : kSector);
    rescue.rescue(layout.fatOffset, layout.fatBytes * layout.fatCount);
    if (layout.rootDirBytes > 0)
        rescue.rescue(layout.rootDirOffset, layout.rootDirBytes);
    std::deque<FatEntry> folders{volume.root()};
    QSet<uint32_t> seen;
    for (int listed = 0; !folders.empty() && listed < kMaxFatFolders && !rescue.stopped(); ++listed) {
        const FatEntry folder = folders.front();
        folders.pop_front();
        for (const FatEntry &e : volume.list(folder, false).entries) {
            if (!e.directory || e.deleted || e.name == QLatin1String(".") || e.name == QLatin1String("..") ||
                e.firstCluster < 2 || seen.contains(e.firstCluster))
                continue;
            seen.insert(e.firstCluster);
            folders.push_back(e);
        }
    }
    return true;
}

void rescueVolume(MetadataRescue &rescue, uint64_t volumeOffset)
{
    uint8_t boot[kSector];
    if (!rescue.read(volumeOffset, boot, kSector))
        return;
    const BootSectorResult ntfs = decodeNtfsBootSector(ByteView(boot, kSector));
    if (ntfs.ok())
        rescueNtfs(rescue, volumeOffset, ntfs.geometry);
    else
        rescueFat(rescue, volumeOffset);
}

} // namespace

void rescueMetadata(MetadataRescue &rescue, bool wholeDisk)
{
    if (!wholeDisk) {
        rescueVolume(rescue, 0);
        return;
    }
    RescuePlatform platform(rescue);
    SilentUi ui;
    Recovery r(platform, ui);
    r.session.hDevice = platform.openDisk(0);
    const PartitionTable table = readPartitionTable(r, 0);
    uint8_t mbr[kSector];
    const uint64_t size = rescue.size();
    if (rescue.read(0, mbr, kSector) && mbr[450] == 0xEE && size > kGptArrayBytes + 2 * table.sectorBytes) {
        rescue.rescue(table.sectorBytes, table.sectorBytes + kGptArrayBytes);
        rescue.rescue(size - kGptArrayBytes - table.sectorBytes, kGptArrayBytes + table.sectorBytes);
    }
    if (table.partitions.isEmpty()) { // one volume without a table
        rescueVolume(rescue, 0);
        return;
    }
    for (const PartitionEntry &p : table.partitions) {
        if (rescue.stopped())
            return;
        if (p.startSector * kSector < size)
            rescueVolume(rescue, p.startSector * kSector);
    }
}
