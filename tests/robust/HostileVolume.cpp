#include "HostileVolume.h"

#include "NtfsBuilder.h"
#include "RobustSupport.h"

using namespace ntfsb;

namespace {

constexpr int kSpc = 8;
constexpr uint64_t kMftCluster = 4;
constexpr uint64_t kDiskSectors = 32768;
constexpr uint64_t kPartitionSectors = 30000;

uint64_t recordSector(uint32_t n) { return kHostilePartitionStart + kMftCluster * kSpc + 2 * uint64_t(n); }

QByteArray folderIndex(const QList<HostileChild> &children, uint32_t self)
{
    std::vector<QByteArray> entries;
    for (const HostileChild &c : children) {
        FileNameSpec key;
        key.parent = self;
        key.name = c.name;
        entries.push_back(indexEntry(c.record, key));
    }
    return indexRootValue(entries);
}

QByteArray recordBytes(const HostileRecord &h)
{
    const uint16_t flags = uint16_t((h.folder ? 2 : 0) | (h.inUse ? 1 : 0));
    RecordBuilder b(h.number, flags);
    FileNameSpec fn;
    fn.parent = h.parent;
    fn.name = h.name;
    fn.realSize = uint64_t(h.data.size());
    b.standardInformation().fileName(fn);
    const uint64_t clusters = (uint64_t(h.data.size()) + kSpc * 512 - 1) / (kSpc * 512);
    if (h.folder)
        b.resident(0x90, folderIndex(h.children, h.number));
    else if (h.dataLcn)
        b.nonResident(0x80, runList({{clusters, int64_t(h.dataLcn)}}), uint64_t(h.data.size()));
    else
        b.resident(0x80, h.data);
    return b.end().onDisk();
}

} // namespace

QByteArray hostileDisk(const QList<HostileRecord> &records, const QList<HostileChild> &rootChildren,
                       uint64_t mftClusters)
{
    if (mftClusters == 0)
        mftClusters = kHostileMftRecords * 1024 / (kSpc * 512);
    DiskImage disk(kDiskSectors);
    QByteArray mbr(512, '\0');
    putU8(mbr, 446 + 4, 0x07);
    putU32(mbr, 446 + 8, uint32_t(kHostilePartitionStart));
    putU32(mbr, 446 + 12, uint32_t(kPartitionSectors));
    putU16(mbr, 510, 0xAA55);
    disk.put(0, mbr);
    disk.put(kHostilePartitionStart, bootSector(kSpc, kMftCluster, kPartitionSectors));

    RecordBuilder mft(0, 1);
    FileNameSpec mftName;
    mftName.name = QStringLiteral("$MFT");
    mft.standardInformation().fileName(mftName);
    mft.nonResident(0x80, runList({{mftClusters, int64_t(kMftCluster)}}), mftClusters * kSpc * 512);
    disk.put(recordSector(0), mft.end().onDisk());

    HostileRecord root;
    root.number = 5;
    root.folder = true;
    root.name = QStringLiteral(".");
    root.children = rootChildren;
    disk.put(recordSector(5), recordBytes(root));
    for (const HostileRecord &h : records) {
        disk.put(recordSector(h.number), recordBytes(h));
        if (h.dataLcn)
            disk.put(kHostilePartitionStart + h.dataLcn * kSpc, h.data);
    }
    return disk.bytes();
}
