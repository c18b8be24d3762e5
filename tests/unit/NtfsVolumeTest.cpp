// The NTFS volume value: boot-sector geometry, records read through the volume, the attribute
// cursor and its presets, run lists decoded into values and merged across extents.
#include "MemoryPlatform.h"
#include "NtfsBuilder.h"

#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"
#include "ntfs/BootSector.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftLocator.h"
#include "ntfs/RecordAttributes.h"
#include "ntfs/Volume.h"

#include <gtest/gtest.h>

using namespace ntfsb;

namespace {

ByteView viewOf(const QByteArray &b) { return ByteView(b.constData(), size_t(b.size())); }

// A volume reader over a disk of a MemoryPlatform.
class PlatformReader : public VolumeReader {
public:
    PlatformReader(PlatformServices &platform, int disk) : platform_(platform), handle_(platform.openDisk(disk)) {}
    ~PlatformReader() override { platform_.closeDisk(handle_); }
    bool read(uint64_t offset, void *buffer, size_t length) override
    {
        return platform_.readAt(handle_, offset, buffer, length);
    }

private:
    PlatformServices &platform_;
    int handle_;
};

TEST(NtfsBootSector, DecodesTheGeometryOrSaysWhyNot)
{
    EXPECT_EQ(decodeNtfsBootSector(viewOf(bootSector(8, 4).left(511))).status, BootSectorStatus::TooShort);
    QByteArray fat = bootSector(8, 4);
    fat[1] = 0x58;
    EXPECT_EQ(decodeNtfsBootSector(viewOf(fat)).status, BootSectorStatus::NotNtfs);
    QByteArray unsigned55 = bootSector(8, 4);
    unsigned55[511] = 0;
    EXPECT_EQ(decodeNtfsBootSector(viewOf(unsigned55)).status, BootSectorStatus::NotNtfs);

    const BootSectorResult ok = decodeNtfsBootSector(viewOf(bootSector(8, 786432, 20971519)));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.geometry.bytesPerSector, 512u);
    EXPECT_EQ(ok.geometry.sectorsPerCluster, 8u);
    EXPECT_EQ(ok.geometry.clusterBytes(), 4096u);
    EXPECT_EQ(ok.geometry.totalSectors, 20971519u);
    EXPECT_EQ(ok.geometry.mftCluster, 786432u);
    EXPECT_EQ(ok.geometry.mftMirrorCluster, 2u);
    EXPECT_EQ(ok.geometry.mftRecordBytes, 1024u) << "0xF6: 2^10 bytes";
    EXPECT_EQ(ok.geometry.indexRecordBytes, 4096u) << "1: one cluster";
    EXPECT_EQ(ok.geometry.mftStartSectors(), 8 * 786432);

    // 4096-byte sectors, 2 MiB clusters and 4096-byte records.
    QByteArray big = bootSector(0xF5, 3);
    put16(big, 11, 4096);
    big[0x40] = char(0xF4);
    const BootSectorResult large = decodeNtfsBootSector(viewOf(big));
    ASSERT_TRUE(large.ok());
    EXPECT_EQ(large.geometry.sectorsPerCluster, 2048u);
    EXPECT_EQ(large.geometry.clusterBytes(), 2u * 1024 * 1024 * 4);
    EXPECT_EQ(large.geometry.mftRecordBytes, 4096u);
}

TEST(NtfsBootSector, ClusterAndRecordSizeEncodings)
{
    const struct {
        uint8_t encoded;
        uint64_t sectors;
    } clusters[] = {{1, 1}, {8, 8}, {0x80, 128}, {0xFF, 2}, {0xF8, 256}, {0xF4, 4096}};
    for (const auto &c : clusters)
        EXPECT_EQ(sectorsPerClusterOf(c.encoded), c.sectors) << int(c.encoded);
    EXPECT_EQ(recordBytesOf(int8_t(0xF6), 4096), 1024u);
    EXPECT_EQ(recordBytesOf(int8_t(0xF4), 65536), 4096u);
    EXPECT_EQ(recordBytesOf(2, 512), 1024u);
    EXPECT_EQ(recordBytesOf(int8_t(0x80), 4096), 0u) << "2^128: no size";
}

TEST(NtfsVolume, ReadRecordSaysOkNotARecordUnreadableOrOutsideWithItsOffset)
{
    DiskImage img(64);
    img.put(20, RecordBuilder(0, 1).standardInformation().end().onDisk());
    QByteArray badUsn = RecordBuilder(1, 1).standardInformation().end().onDisk();
    badUsn[0x1FE] = 0x77;
    img.put(22, badUsn);
    img.put(24, RecordBuilder(9, 1).standardInformation().end().onDisk()); // record 2's place holds 9
    img.put(40, RecordBuilder(3, 1).standardInformation().end().onDisk());
    MemoryPlatform platform;
    platform.addDisk(img.bytes());
    platform.failRange(40 * 512 + 100, 1);
    PlatformReader reader(platform, 0);
    const Volume v = volumeAt(reader, 16, NtfsGeometry{}, {MftRun{20, 3}, MftRun{40, 1}});

    const struct {
        uint32_t record;
        RecordStatus status;
        uint64_t offset;
    } cases[] = {
        {0, RecordStatus::Ok, 20 * 512},
        {1, RecordStatus::NotRecord, 22 * 512},
        {2, RecordStatus::NotRecord, 24 * 512},
        {3, RecordStatus::Unreadable, 40 * 512},
        {4, RecordStatus::OutsideMft, 0},
    };
    for (const auto &c : cases) {
        const RecordResult r = v.readRecord(c.record);
        EXPECT_EQ(r.status, c.status) << c.record;
        EXPECT_EQ(r.diskOffset, c.offset) << c.record;
    }
    const RecordResult zero = v.readRecord(0);
    EXPECT_EQ(zero.image.view().u16(0x1FE), 0) << "the update sequence is applied";
}

TEST(NtfsAttributeCursor, PresetsKeepTheLimitsOfTheirWalks)
{
    // SI at 0x38, FN at 0x98, eight fillers, DATA at 0x1F8 (step 10), a filler up to 0x3F0 and an
    // $INDEX_ALLOCATION header at 0x3F0 (1008), then the end marker.
    RecordBuilder b(0, 1);
    b.standardInformation().resident(0x30, QByteArray(0x48, '\0'));
    for (int i = 0; i < 8; ++i)
        b.filler(0x20);
    b.resident(0x80, QByteArray(8, 'x'));
    b.filler(0x3F0 - b.nextOffset());
    QByteArray header(8, '\0');
    put32(header, 0, 0xA0);
    put32(header, 4, 8);
    b.raw(header).end();
    const QByteArray image = b.image();
    const ByteView rec = viewOf(image);
    ASSERT_EQ(findWithCursor(rec, {attrData}, {}), 0x1F8);

    const struct {
        const char *preset;
        CursorLimits limits;
        uint32_t type;
        int found;
    } cases[] = {
        {"default: first attribute not examined", {}, attrStandardInformation, -1},
        {"whole record", cursor::kWholeRecord, attrStandardInformation, 0x38},
        {"walker: up to 1000", cursor::kWalker, attrIndexAllocation, -1},
        {"walker", cursor::kWalker, attrData, 0x1F8},
        {"item early: five steps", cursor::kItemEarly, attrFileName, 0x98},
        {"item early", cursor::kItemEarly, attrData, -1},
        {"item size: nine steps", cursor::kItemSize, attrData, -1},
        {"first ten", cursor::kFirstTen, attrData, -1},
        {"extension: ten steps", cursor::kExtension, attrData, 0x1F8},
        {"listed name", cursor::kListedName, attrFileName, 0x98},
        {"deleted list: up to 999", cursor::kDeletedList, attrIndexAllocation, -1},
        {"mft data: up to 1020", cursor::kMftData, attrIndexAllocation, 0x3F0},
        {"size folder: up to 0x3F1", cursor::kSizeLow16Folder, attrIndexAllocation, 0x3F0},
        {"recycle data: up to 1019", cursor::kRecycleData, attrIndexAllocation, 0x3F0},
        {"bitmap sector: 512 bytes", cursor::kBitmapSector, attrData, 0x1F8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(findWithCursor(rec, {c.type}, c.limits), c.found) << c.preset;

    // Types by their low 16 bits.
    QByteArray wide = image;
    put32(wide, 0x1F8, 0x10080);
    EXPECT_EQ(findWithCursor(viewOf(wide), {attrData}, cursor::kWholeRecord), -1);
    EXPECT_EQ(findWithCursor(viewOf(wide), {attrData}, cursor::kMftData), 0x1F8);

    // Why a walk ended: the end marker, or a limit.
    AttributeCursor toEnd(rec);
    EXPECT_FALSE(toEnd.nextOf({0x99}));
    EXPECT_TRUE(toEnd.endedAtMarker());
    AttributeCursor toLimit(rec, cursor::kItemEarly);
    EXPECT_FALSE(toLimit.nextOf({0x99}));
    EXPECT_FALSE(toLimit.endedAtMarker());
    QByteArray zeroLength = image;
    put32(zeroLength, 0x98 + 4, 0);
    AttributeCursor stuck(viewOf(zeroLength));
    EXPECT_FALSE(stuck.nextOf({attrData}));
    EXPECT_TRUE(stuck.endedAtMarker());
}

TEST(NtfsRunValues, FileRunsKeepHolesMftRunsEndAtThemAndAreCut)
{
    // 5 clusters at 16, a hole of 8, 3 clusters at 16 + 100.
    const QByteArray list = runList({{5, 16}, {8, 0, 0, -1}, {3, 100}});
    const ByteView v = viewOf(list);
    const std::vector<FileRun> file = decodeFileRuns(v, 0, 2048, 8);
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0].startSector, 2048u + 8 * 16);
    EXPECT_EQ(file[0].clusterCount, 5);
    EXPECT_TRUE(file[1].sparse);
    EXPECT_EQ(file[1].startSector, 0u);
    EXPECT_EQ(file[2].startSector, 2048u + 8 * 116);

    const std::vector<MftRun> mft = decodeMftRuns(v, 0, 2048, 8, 1000);
    ASSERT_EQ(mft.size(), 1u) << "a hole ends the $MFT's list";
    EXPECT_EQ(mft[0].recordCount, 20);
    const std::vector<MftRun> cut = decodeMftRuns(viewOf(runList({{5, 16}, {3, 100}})), 0, 0, 8, 22);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].recordCount, 20);
    EXPECT_EQ(cut[1].recordCount, 2) << "cut at the record limit";
}

TEST(NtfsRunValues, ExtentsMergeByStartingVcn)
{
    const auto run = [](int64_t lcn, uint64_t length) {
        DataRun r;
        r.lcn = lcn;
        r.length = length;
        return r;
    };
    // Extents out of order, a gap between VCN 6 and 10, and one repeating what is covered.
    const std::vector<DataRun> merged = mergeExtentsByVcn({
        {10, {run(500, 2)}},
        {0, {run(100, 4), run(200, 2)}},
        {4, {run(300, 1)}},
    });
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].lcn, 100);
    EXPECT_EQ(merged[1].lcn, 200);
    EXPECT_TRUE(merged[2].sparse);
    EXPECT_EQ(merged[2].length, 4u);
    EXPECT_EQ(merged[3].lcn, 500);
}

} // namespace

namespace {

// Counts the reads that reach the disk.
class CountingReader : public VolumeReader {
public:
    explicit CountingReader(VolumeReader &inner) : inner_(inner) {}
    bool read(uint64_t offset, void *buffer, size_t length) override
    {
        ++reads;
        return inner_.read(offset, buffer, length);
    }
    int reads = 0;

private:
    VolumeReader &inner_;
};

// A $DATA extent starting at `firstVcn`.
QByteArray dataExtent(const QByteArray &runs, uint64_t firstVcn, uint64_t realSize)
{
    const QByteArray image = RecordBuilder(0, 1).nonResident(attrData, runs, realSize).end().image();
    QByteArray attribute = image.mid(0x38, int(image.at(0x38 + 4)));
    put64(attribute, 0x10, firstVcn);
    return attribute;
}

} // namespace

TEST(NtfsRecordAttributes, FollowTheListIntoExtensionsThatPointBackEachReadOnce)
{
    // $MFT records 0..9 at sector 100. Base record 2: a list naming records 2, 3 (its extension:
    // a name and the second $DATA extent), 4 (an extension of record 7), 5 (unreadable), 3
    // again, 6 (no record there) and 40 (outside the $MFT).
    const QByteArray list = attributeListValue(
        {{0x10, 2}, {0x30, 3}, {0x80, 2}, {0x80, 3}, {0x30, 4}, {0x80, 5}, {0x80, 3}, {0x80, 6}, {0x80, 40}});
    RecordBuilder base(2, 1);
    base.standardInformation().resident(attrAttributeList, list).raw(dataExtent(runList({{2, 50}}), 0, 5 * 4096));
    FileNameSpec name;
    name.name = QStringLiteral("很长的名字.bin");
    name.parent = 5;
    RecordBuilder ext(3, 1);
    ext.fileName(name).raw(dataExtent(runList({{3, 80}}), 2, 0));
    RecordBuilder foreign(4, 1);
    FileNameSpec other;
    other.name = QStringLiteral("other.txt");
    foreign.fileName(other);

    DiskImage img(200);
    img.put(100 + 2 * 2, base.end().onDisk());
    img.put(100 + 2 * 3, ext.extensionOf(2).end().onDisk());
    img.put(100 + 2 * 4, foreign.extensionOf(7).end().onDisk());
    img.put(100 + 2 * 5, RecordBuilder(5, 1).extensionOf(2).end().onDisk());
    MemoryPlatform platform;
    platform.addDisk(img.bytes());
    platform.failRange((100 + 2 * 5) * 512 + 8, 1);
    PlatformReader disk(platform, 0);
    CountingReader reader(disk);
    const Volume v = volumeAt(reader, 0, NtfsGeometry{}, {MftRun{100, 10}});

    const RecordResult baseRecord = v.readRecord(2);
    ASSERT_TRUE(baseRecord.ok());
    reader.reads = 0;
    const RecordAttributes attrs = RecordAttributes::read(v, 2, baseRecord.image);
    EXPECT_TRUE(attrs.hasList());
    EXPECT_EQ(reader.reads, 4) << "records 3, 4, 5 and 6 once each; 40 lies outside the $MFT";

    const FileNameInfo fn = fileNameOf(attrs);
    ASSERT_TRUE(fn.found);
    EXPECT_EQ(fn.name, name.name) << "the name from the extension, not from record 4 of another file";
    EXPECT_EQ(fn.parentRecord, 5u);
    EXPECT_TRUE(attrs.allOf(attrAttributeList).empty());
    const PlacedAttribute *data = attrs.primary(attrData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->record, 2u) << "the extent at VCN 0 carries the size";
    EXPECT_EQ(nonResidentRealSize(data->rec(), data->pos), 5u * 4096);
    const std::vector<DataRun> runs = attrs.mergedRuns(attrData);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].lcn, 50);
    EXPECT_EQ(runs[1].lcn, 80);
    EXPECT_EQ(runs[1].length, 3u);

    const struct {
        uint32_t record;
        ExtensionFault fault;
        uint64_t offset;
    } failures[] = {
        {4, ExtensionFault::OtherBase, (100 + 2 * 4) * 512},
        {5, ExtensionFault::Unreadable, (100 + 2 * 5) * 512},
        {6, ExtensionFault::NotRecord, (100 + 2 * 6) * 512},
        {40, ExtensionFault::NotRecord, 0},
    };
    ASSERT_EQ(attrs.failures().size(), std::size(failures));
    for (size_t i = 0; i < std::size(failures); ++i) {
        EXPECT_EQ(attrs.failures()[i].record, failures[i].record) << i;
        EXPECT_EQ(attrs.failures()[i].fault, failures[i].fault) << i;
        EXPECT_EQ(attrs.failures()[i].diskOffset, failures[i].offset) << i;
    }
}

TEST(NtfsRecordAttributes, ARecordWithoutAListIsItsOwnAttributes)
{
    RecordBuilder b(9, 1);
    FileNameSpec name;
    name.name = QStringLiteral("plain.txt");
    b.standardInformation().fileName(name).resident(attrData, QByteArray("abc"));
    DiskImage img(40);
    img.put(20 + 2 * 9, b.end().onDisk());
    MemoryPlatform platform;
    platform.addDisk(img.bytes());
    PlatformReader reader(platform, 0);
    const Volume v = volumeAt(reader, 0, NtfsGeometry{}, {MftRun{20, 10}});
    const RecordAttributes attrs = RecordAttributes::read(v, 9, v.readRecord(9).image);
    EXPECT_FALSE(attrs.hasList());
    EXPECT_EQ(fileNameOf(attrs).name, name.name);
    EXPECT_EQ(attrs.allOf(attrStandardInformation).size(), 1u);
    ASSERT_NE(attrs.primary(attrData), nullptr);
    EXPECT_TRUE(attrs.failures().empty());
}

TEST(NtfsRecordAttributes, AFragmentedMftTakesTheRunsOfItsExtensionRecords)
{
    // Two sectors a cluster: one record a cluster. $MFT records 0 and 1 at cluster 10; record 1,
    // an extension of record 0, holds the $DATA extent from VCN 2: two clusters at 40.
    RecordBuilder base(0, 1);
    base.standardInformation()
        .resident(attrAttributeList, attributeListValue({{0x10, 0}, {0x80, 0}, {0x80, 1}}))
        .raw(dataExtent(runList({{2, 10}}), 0, 4 * 1024));
    RecordBuilder ext(1, 1);
    ext.extensionOf(0).raw(dataExtent(runList({{2, 40}}), 2, 0));
    DiskImage img(100);
    img.put(20, base.end().onDisk());
    img.put(22, ext.end().onDisk());
    MemoryPlatform platform;
    platform.addDisk(img.bytes());
    PlatformReader reader(platform, 0);

    const auto runs = mftRunsOfRecord(reader, 0, 20, 2, 1000);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[0].startSector, 20u);
    EXPECT_EQ((*runs)[1].startSector, 80u);
    EXPECT_EQ((*runs)[1].recordCount, 2);
}
