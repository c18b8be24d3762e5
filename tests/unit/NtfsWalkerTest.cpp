// The directory walker and the item builder on a synthetic volume: index root and index
// records, records spread by attribute lists, recycle-bin names.
#include "NtfsBuilder.h"
#include "TestSupport.h"

#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "ntfs/Attribute.h"
#include "ntfs/DirectoryWalker.h"
#include "output/CopyReport.h"
#include "output/SelectedSize.h"
#include "output/WalkerOutput.h"
#include "tree/ListingWalk.h"
#include "tree/RecycleNames.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"

#include <QFile>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ntfsb;

namespace {

// Each MFT record takes two 512-byte sectors from this sector onward, so record n starts at sector
// 100 + 2n. Record 47 ends at sector 195.
constexpr uint64_t kMft = 100;          // sector of record 0
// With 8 sectors per cluster, this index record lies at sector 320.
constexpr uint64_t kIndexCluster = 40;  // cluster of the one index record (spc 8)

// Access time is set equal to creation time. A name built without a time has zero in both.
FileNameSpec fn(uint32_t parent, const QString &name, uint64_t created = 0)
{
    FileNameSpec s;
    s.parent = parent;
    s.name = name;
    s.created = created;
    s.accessed = created;
    return s;
}

// The layout is a 24-byte header whose first 64 bits hold the version, then the UTF-16 path and a
// two-byte terminator. Version 2 adds a 32-bit character count that includes the terminator. For
// the b.jpg path of 25 characters, version 1 gives 24 + 50 + 2 = 76 bytes.
QByteArray recycleInfo(const QString &path, int version = 1)
{
    QByteArray v(24, '\0');
    put64(v, 0, uint64_t(version));
    if (version == 2) {
        QByteArray length(4, '\0');
        put32(length, 0, uint32_t(path.size() + 1));
        v.append(length);
    }
    v.append(utf16(path));
    v.append(QByteArray(2, '\0'));
    return v;
}

// Records 5, 7, 30–37 and 40–47 are used. Record 7 is named in the root index but never written.
// Records 44 and 45 are written but left out of the recycle-bin index, so they are reached only by
// record number.
struct SyntheticVolume {
    DiskImage img{400};

    // Writes the record image at its slot in the MFT, two sectors per record.
    void record(const RecordBuilder &b, uint32_t n) { img.put(kMft + 2 * n, b.onDisk()); }

    // Records are built to fit their 1024 bytes: an index root holds a handful of entries.
    SyntheticVolume()
    {
        // The second argument is 3 for folders and 1 for plain files throughout.
        RecordBuilder root(5, 3);
        root.standardInformation().fileName(fn(5, QStringLiteral(".")))
            .resident(attrIndexRoot, indexRootValue({indexEntry(30, fn(5, QStringLiteral("plain.txt"))),
                                                     indexEntry(31, fn(5, QStringLiteral("listed.bin"))),
                                                     indexEntry(33, fn(5, QStringLiteral("listed dir"))),
                                                     indexEntry(40, fn(5, QStringLiteral("$RECYCLE.BIN"))),
                                                     indexEntry(7, fn(5, QStringLiteral("$Boot")))}));
        record(root, 5);

        // The data is resident, 600 bytes, so the row shows 600B.
        RecordBuilder plain(30, 1);
        plain.standardInformation().fileName(fn(5, QStringLiteral("plain.txt"), 130000000000000000ULL))
            .resident(attrData, QByteArray(600, 'p'));
        record(plain, 30);

        // The attribute list names the standard information (0x10) and the file name (0x30) in
        // record 31 itself, and the data (0x80) in record 32.
        RecordBuilder listedFile(31, 1);
        listedFile.standardInformation()
            .resident(attrAttributeList, attributeListValue({{0x10, 31}, {0x30, 31}, {0x80, 32}}))
            .fileName(fn(5, QStringLiteral("listed.bin"), 130000000000000000ULL));
        record(listedFile, 31);
        RecordBuilder listedData(32, 1);
        // The nonresident data is one run of 31 clusters at cluster 60, with a real size of 123456
        // bytes. That size fits the 31 × 4096 = 126976 allocated bytes.
        listedData.extensionOf(31).firstAttributeAt(0x38).nonResident(attrData, runList({{31, 60}}), 123456);
        record(listedData, 32);

        // The folder keeps only its names here. Its index root (0x90) is in record 34 and its
        // index allocation (0xA0) is in record 35. Listing it must therefore gather entries from
        // two extension records.
        RecordBuilder listedDir(33, 3);
        listedDir.standardInformation()
            .resident(attrAttributeList, attributeListValue({{0x10, 33}, {0x30, 33}, {0x90, 34}, {0xA0, 35}}))
            .fileName(fn(5, QStringLiteral("listed dir")));
        record(listedDir, 33);
        RecordBuilder rootPart(34, 1);
        rootPart.extensionOf(33).resident(attrIndexRoot, indexRootValue({indexEntry(37, fn(33, QStringLiteral("in-root.txt")))}, true));
        record(rootPart, 34);
        RecordBuilder allocPart(35, 1);
        // The allocation is one cluster at cluster 40, 4096 bytes, matching the index record
        // written on the next line.
        allocPart.extensionOf(33).nonResident(attrIndexAllocation, runList({{1, int64_t(kIndexCluster)}}), 4096);
        record(allocPart, 35);
        img.put(kIndexCluster * 8, indexRecord({indexEntry(36, fn(33, QStringLiteral("inner.txt")))}));
        RecordBuilder inner(36, 1);
        inner.standardInformation().fileName(fn(33, QStringLiteral("inner.txt"))).resident(attrData, "0123456789");
        record(inner, 36);
        RecordBuilder inRoot(37, 1);
        inRoot.standardInformation().fileName(fn(33, QStringLiteral("in-root.txt")));
        record(inRoot, 37);

        RecordBuilder bin(40, 3);
        bin.standardInformation().fileName(fn(5, QStringLiteral("$RECYCLE.BIN")))
            .resident(attrIndexRoot, indexRootValue({indexEntry(41, fn(40, QStringLiteral("$RABC.jpg"))),
                                                     indexEntry(42, fn(40, QStringLiteral("$IABC.jpg"))),
                                                     indexEntry(43, fn(40, QStringLiteral("$RNOINFO.txt"))),
                                                     indexEntry(46, fn(40, QStringLiteral("$RNEW.txt"))),
                                                     indexEntry(47, fn(40, QStringLiteral("$INEW.txt")))}));
        record(bin, 40);
        RecordBuilder data(41, 1);
        data.standardInformation().fileName(fn(40, QStringLiteral("$RABC.jpg"))).resident(attrData, "jpegdata");
        record(data, 41);
        RecordBuilder info(42, 1);
        info.standardInformation().fileName(fn(40, QStringLiteral("$IABC.jpg")))
            .resident(attrData, recycleInfo(QStringLiteral("C:\\Users\\a\\Pictures\\b.jpg")));
        record(info, 42);
        RecordBuilder orphan(43, 1);
        orphan.standardInformation().fileName(fn(40, QStringLiteral("$RNOINFO.txt")));
        record(orphan, 43);
        RecordBuilder big(44, 1);
        big.standardInformation().fileName(fn(40, QStringLiteral("$RBIG.txt")));
        record(big, 44);
        RecordBuilder bigInfo(45, 1);
        // The info is nonresident, one cluster at cluster 90. It is used only to check that
        // readRecycleInfo gives nothing for nonresident information.
        bigInfo.standardInformation().fileName(fn(40, QStringLiteral("$IBIG.txt")))
            .nonResident(attrData, runList({{1, 90}}), 600);
        record(bigInfo, 45);
        RecordBuilder v2(46, 1);
        v2.standardInformation().fileName(fn(40, QStringLiteral("$RNEW.txt")));
        record(v2, 46);
        RecordBuilder v2Info(47, 1);
        v2Info.standardInformation().fileName(fn(40, QStringLiteral("$INEW.txt")))
            .resident(attrData, recycleInfo(QStringLiteral("D:\\新建文件夹\\清单.txt"), 2));
        record(v2Info, 47);
    }
};

// Each test gets a fresh image, disk and engine. SetUp lists only the root, so deeper folders stay
// unlisted until list() is called.
struct Walker : ::testing::Test {
    SyntheticVolume volume;
    TempDisk disk{volume.img.bytes()};
    TestEngine e{{disk.path()}};
    Recovery &r = e.r;
    Node top = nullptr;

    void SetUp() override
    {
        openDevice(r, 0);
        // The second field is a record count: 64 records from sector 100 cover every record the
        // volume uses.
        r.mftRuns = {MftRun{kMft, 64}};
        resetTree(r);
        top = appendVolumeRow(r, QIcon(), QStringLiteral("vol"));
        // The volume row carries partition start 0 and 8 sectors per cluster as text cells.
        setCellText(r, top, colPartitionStart, QStringLiteral("0"));
        setCellText(r, top, colClusterSize, QStringLiteral("8"));
        // Lists record 5, the root, directly under the volume row.
        listRecordRows(r, top, 0, 5, 8, 0);
    }

    // Each child is rendered as name|size|record|read. The read cell is N for a folder not yet
    // listed and empty for files.
    QStringList rows(Node parent)
    {
        QStringList out;
        for (int i = 0; i < parent->rowCount(); ++i) {
            Node c = parent->child(i, colName);
            out << c->text() + QLatin1Char('|') + cellText(r, c, colSize) + QLatin1Char('|') +
                       cellText(r, c, colRecord) + QLatin1Char('|') + cellText(r, c, colRead);
        }
        return out;
    }

    // Marks the folder as read before listing it. Its record number comes from the row, and the
    // children are appended under that row.
    void list(Node folder)
    {
        setCellText(r, folder, colRead, QStringLiteral("Y"));
        listRecordRows(r, folder, 0, itemRecord(r, folder), 8, 1);
    }
};

} // namespace

TEST_F(Walker, RootRowsIncludeRecordsSpreadByAttributeLists)
{
    EXPECT_EQ(rows(top), QStringList({QStringLiteral("plain.txt|600B|30|"),
                                      QStringLiteral("listed.bin|") + BytesToText(123456) + QStringLiteral("|31|"),
                                      QStringLiteral("listed dir||33|N"),
                                      QStringLiteral("$RECYCLE.BIN回收站||40|N")}));
    // The root index has five entries, but $Boot (record 7) is not built, so four records are
    // counted.
    EXPECT_EQ(r.mftRecordsDone, 4) << "system entries are not handed to the builder";
    // listed.bin's $FILE_NAME sits after the attribute list and carries a nonzero creation time,
    // so the created cell must be filled.
    EXPECT_FALSE(cellText(r, top->child(1, colName), colCreated).isEmpty()) << "dates from the listed $FILE_NAME";
    EXPECT_EQ(top->child(2, colName)->rowCount(), 0) << "a folder's children come when it is listed";
}

TEST_F(Walker, AFolderSpreadByAnAttributeListListsItsOwnChildrenOnly)
{
    Node dir = top->child(2, colName);
    list(dir);
    // in-root.txt comes from the index root in record 34 and inner.txt from the index record at
    // cluster 40. inner.txt shows 10B for its ten resident bytes.
    EXPECT_EQ(rows(dir), QStringList({QStringLiteral("in-root.txt||37|"), QStringLiteral("inner.txt|10B|36|")}));
    EXPECT_EQ(top->rowCount(), 4) << "nothing lands under the volume row";
}

TEST_F(Walker, RecycleBinFilesShowTheirNamesFromBeforeDeletion)
{
    Node bin = top->child(3, colName);
    list(bin);
    EXPECT_EQ(rows(bin), QStringList({QStringLiteral("b.jpg|8B|41|"), QStringLiteral("$IABC.jpg|") +
                                          BytesToText(uint64_t(recycleInfo(QStringLiteral("C:\\Users\\a\\Pictures\\b.jpg")).size())) +
                                          QStringLiteral("|42|"),
                                      QStringLiteral("$RNOINFO.txt||43|"), QStringLiteral("清单.txt||46|"),
                                      QStringLiteral("$INEW.txt|") +
                                          BytesToText(uint64_t(recycleInfo(QStringLiteral("D:\\新建文件夹\\清单.txt"), 2).size())) +
                                          QStringLiteral("|47|")}));

    EXPECT_EQ(findChildByName(r, QStringLiteral("$IABC.jpg"), 40, 0, 8), 42);
    EXPECT_EQ(findChildByName(r, QStringLiteral("$iabc.jpg"), 40, 0, 8), -1) << "case-sensitive";
    // The search starts from record 35, which holds only the allocation, and finds inner.txt
    // through the index record it points to.
    EXPECT_EQ(findChildByName(r, QStringLiteral("inner.txt"), 35, 0, 8), 36) << "found in an index record";
    EXPECT_EQ(readRecycleInfo(r, 42, QStringLiteral("$IABC.jpg")), QStringLiteral("b.jpg"));
    EXPECT_EQ(readRecycleInfo(r, 42, QStringLiteral("$IOTHER.jpg")), QString()) << "another name";
    EXPECT_EQ(readRecycleInfo(r, 45, QStringLiteral("$IBIG.txt")), QString()) << "non-resident information";
    // With the full-path flag set, the whole stored path is returned instead of its last
    // component.
    r.fullRecyclePath = 1;
    EXPECT_EQ(readRecycleInfo(r, 42, QStringLiteral("$IABC.jpg")), QStringLiteral("C:\\Users\\a\\Pictures\\b.jpg"));
}

TEST(NtfsWalker, DeepWalksStopAtTheDepthLimit)
{
    ensureQtApp();
    SyntheticVolume volume;
    TempDisk disk(volume.img.bytes());
    TestEngine e({disk.path()});
    openDevice(e.r, 0);
    e.r.mftRuns = {MftRun{kMft, 64}};
    resetTree(e.r);
    Node top = appendVolumeRow(e.r, QIcon(), QStringLiteral("vol"));
    // A depth past kMaxWalkDepth is refused outright, so not even the root's own entries are
    // added.
    listRecordRows(e.r, top, 0, 5, 8, 0, kMaxWalkDepth + 1);
    EXPECT_EQ(top->rowCount(), 0);
}

// A root folder of 300 files whose index spans twelve index blocks, the fifth unreadable: the
// walk reads on past it and takes the files it held from the records that name the root as
// parent; the block is kept with its disk offset.
TEST(NtfsWalker, AnUnreadableIndexBlockIsSkippedAndTheFolderCompletedFromTheMft)
{
    ensureQtApp();
    constexpr uint32_t kFiles = 300;
    constexpr uint32_t kFirst = 30;
    // There are 300 files over 12 blocks, 25 per block, so block b holds files 25b to 25b + 24.
    // Block 4 holds file-100 to file-124.
    constexpr int kBlocks = 12;
    constexpr uint64_t kIndexStart = 200; // cluster of the first index block (spc 8)
    // The index blocks start at sector 1600 and the image ends at sector 1696. The MFT, records
    // 0–329, ends at sector 759, well before the blocks.
    DiskImage img(kIndexStart * 8 + kBlocks * 8);
    // Numbers are zero-padded to three digits, e.g. file-007.txt.
    const auto name = [](uint32_t i) { return QStringLiteral("file-%1.txt").arg(i, 3, 10, QLatin1Char('0')); };
    RecordBuilder root(5, 3);
    root.standardInformation()
        .fileName(fn(5, QStringLiteral(".")))
        .resident(attrIndexRoot, indexRootValue({}, true))
        .nonResident(attrIndexAllocation, runList({{kBlocks, int64_t(kIndexStart)}}), kBlocks * 4096);
    img.put(kMft + 2 * 5, root.end().onDisk());
    const uint32_t perBlock = kFiles / kBlocks;
    for (int b = 0; b < kBlocks; ++b) {
        std::vector<QByteArray> entries;
        for (uint32_t i = uint32_t(b) * perBlock; i < uint32_t(b + 1) * perBlock; ++i)
            entries.push_back(indexEntry(kFirst + i, fn(5, name(i))));
        img.put((kIndexStart + uint64_t(b)) * 8, indexRecord(entries, 3, uint64_t(b)));
    }
    for (uint32_t i = 0; i < kFiles; ++i) {
        RecordBuilder file(kFirst + i, 1);
        file.standardInformation().fileName(fn(5, name(i))).resident(attrData, "x");
        img.put(kMft + 2 * (kFirst + i), file.end().onDisk());
    }
    TempDisk disk(img.bytes());
    TestEngine e({disk.path()});
    // This is the byte offset of block 4: (200 + 4) × 8 × 512 = 835584. Only the block's third
    // sector is failed, yet the whole block is recorded at its start offset.
    const uint64_t badBlock = (kIndexStart + 4) * 8 * 512;
    e.platform.failRange(badBlock + 1024, 512);
    openDevice(e.r, 0);
    // The run covers records 0–329, so the MFT scan that refills the folder reaches every file
    // record.
    e.r.mftRuns = {MftRun{kMft, int32_t(kFirst + kFiles)}};
    resetTree(e.r);
    Node top = appendVolumeRow(e.r, QIcon(), QStringLiteral("vol"));
    listRecordRows(e.r, top, 0, 5, 8, 0);

    ASSERT_EQ(top->rowCount(), int(kFiles));
    QSet<QString> names;
    for (int i = 0; i < top->rowCount(); ++i)
        names.insert(top->child(i, colName)->text());
    EXPECT_EQ(names.size(), int(kFiles));
    // file-100 sits in block 4, which cannot be read, so its presence shows the MFT fallback
    // worked.
    EXPECT_TRUE(names.contains(name(4 * perBlock))) << "a file of the unreadable block";
    EXPECT_EQ(e.r.unreadableIndexBlocks, std::set<uint64_t>{badBlock});

    // The size of the folder counts the same 300 files.
    sizeRecord(e.r, 5, 0, 8, 1);
    // The count is the folder plus its 300 files.
    EXPECT_EQ(e.r.size.selectedCount, int32_t(1 + kFiles));
    // The bytes are 300 one-byte files plus the 12 index blocks: 300 + 49152 = 49452.
    EXPECT_EQ(e.r.size.selectedBytes, kFiles + kBlocks * 4096u);

    // A copy of the folder writes the same 300 files; its result names the block, and nothing failed.
    QTemporaryDir out;
    // The list is cleared so that the copy result reports only what the copy walk itself met.
    e.r.unreadableIndexBlocks.clear();
    copyRecord(e.r, 0, 5, 8, out.path() + QLatin1Char('/'), 0);
    const CopyResult copied = copyResultOf(e.r);
    EXPECT_EQ(copied.written, int32_t(kFiles));
    EXPECT_EQ(copied.failed, 0);
    EXPECT_EQ(copied.unreadableIndexBlocks, std::vector<uint64_t>{badBlock});
    EXPECT_TRUE(QFile::exists(out.path() + QLatin1Char('/') + name(4 * perBlock)));
}
