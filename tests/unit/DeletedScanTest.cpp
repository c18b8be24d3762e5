// The deleted-file scan over synthetic $MFT regions: record reading, names, sizes, the placement
// of parent chains (shared folders, reused parents, cycles, parents beyond the $MFT) and the
// recycle-bin record lists.
#include "DeletedMftBuilder.h"
#include "MemoryPlatform.h"
#include "NtfsBuilder.h"
#include "TestSupport.h"
#include "deleted/DeletedRows.h"
#include "deleted/DeletedScan.h"
#include "ntfs/FileTimeText.h"
#include "session/RawReader.h"
#include "tree/TreeModel.h"
#include "output/CheckState.h"
#include "output/CopyItems.h"

#include "tree/NodeModel.h"
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMftSector = 64;
constexpr int kRecords = 300;

struct ScanEngine {
    MemoryPlatform platform;
    RecordingUi ui;
    Recovery r{(ensureQtApp(), platform), ui};

    // Scans a volume whose $MFT holds `records` (plus the system records) in one run, or in two
    // runs split at `splitAt` and placed far apart.
    void scan(const QList<SyntheticRecord> &records, int count = kRecords, int splitAt = 0,
              const QList<QPair<int, QByteArray>> &rawRecords = {})
    {
        QByteArray region = buildMftRegion(systemRecords() + records, count);
        for (const auto &raw : rawRecords)
            region.replace(raw.first * 1024, 1024, raw.second);
        QByteArray disk(int(kMftSector * 512) + region.size() + 64 * 1024, '\0');
        if (splitAt == 0) {
            disk.replace(int(kMftSector * 512), region.size(), region);
            r.mftRuns = {MftRun{kMftSector, count}};
        } else {
            const uint64_t second = kMftSector + uint64_t(count) * 2 + 40;
            disk.resize(int(second * 512) + region.size());
            disk.replace(int(kMftSector * 512), splitAt * 1024, region.left(splitAt * 1024));
            disk.replace(int(second * 512), region.size() - splitAt * 1024, region.mid(splitAt * 1024));
            r.mftRuns = {MftRun{kMftSector, splitAt}, MftRun{second, count - splitAt}};
        }
        platform.addDisk(disk);
        ASSERT_TRUE(openDevice(r, 0));
        resetTree(r);
        scanDeletedFiles(r, 0, kMftSector, 8);
    }
};

// Every row below the top level as "path|size|record|read", depth first.
void collectRows(Node item, const QString &path, QStringList &out)
{
    for (int row = 0; row < item->rowCount(); ++row) {
        Node child = item->child(row, 0);
        const QString childPath = path + QLatin1Char('/') + child->text();
        auto text = [&](int column) { Node c = item->child(row, column); return c ? c->text() : QString(); };
        out << childPath + QLatin1Char('|') + text(colSize) + QLatin1Char('|') + text(colRecord) +
                   QLatin1Char('|') + text(colRead);
        collectRows(child, childPath, out);
    }
}

QStringList treeRows(Recovery &r)
{
    QStringList out;
    for (int row = 0; row < r.model->rowCount(); ++row) {
        Node top = r.model->item(row, 0);
        out << top->text();
        collectRows(top, top->text(), out);
    }
    return out;
}

Node findRow(Node parent, const QStringList &path)
{
    Node item = parent;
    for (const QString &part : path) {
        Node next = nullptr;
        for (int row = 0; item && row < item->rowCount() && !next; ++row)
            if (item->child(row, 0)->text() == part)
                next = item->child(row, 0);
        item = next;
    }
    return item;
}

} // namespace

TEST(DeletedScan, TopRowsCarryTheVolumeColumnsAndTheScanReportsItsSteps)
{
    ScanEngine e;
    e.scan({});
    ASSERT_EQ(e.r.model->rowCount(), 2);
    EXPECT_EQ(e.r.model->item(0, 0)->text(), QStringLiteral("删除过的文件"));
    EXPECT_EQ(e.r.model->item(1, 0)->text(), QStringLiteral("丢失路径的目录"));
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(e.r.model->item(row, colFileSystem)->text(), QStringLiteral("NTFS"));
        EXPECT_EQ(e.r.model->item(row, colPartitionStart)->text(), QStringLiteral("0"));
        EXPECT_EQ(e.r.model->item(row, colMftStart)->text(), QString::number(kMftSector));
        EXPECT_EQ(e.r.model->item(row, colClusterSize)->text(), QStringLiteral("8"));
        EXPECT_TRUE(e.r.model->item(row, colRead)->text().isEmpty());
        EXPECT_TRUE(e.r.model->item(row, 0)->isCheckable());
        EXPECT_TRUE(e.r.model->item(row, 0)->isAutoTristate());
    }
    EXPECT_EQ(e.r.mftRecords.size(), kRecords);
    EXPECT_EQ(e.r.mftRecords.item(5), e.r.model->item(0, 0));
    EXPECT_EQ(e.r.mftRecords.item(0), e.r.model->item(1, 0));
    EXPECT_EQ(e.r.mftRecords[5].flags, 3);
    EXPECT_EQ(e.r.mftRecords[200].flags, -1);
    EXPECT_TRUE(e.ui.statusTexts.contains(QStringLiteral("扫描步骤共两步：正在执行第一步")));
    EXPECT_TRUE(e.ui.statusTexts.contains(QStringLiteral("扫描步骤共两步：正在执行第二步")));
    EXPECT_TRUE(e.ui.statusTexts.contains(QStringLiteral("检测删除文件结束")));
    EXPECT_EQ(e.ui.statusTexts.last(), QStringLiteral("修复文件路径和文件名结束"));
    EXPECT_EQ(e.r.fullRecyclePath, 0);
}

TEST(DeletedScan, DeletedRecordsAppearUnderTheirOldPaths)
{
    ScanEngine e;
    e.scan({syntheticRecord(40, 3, 5, "Docs"), syntheticRecord(41, 3, 40, "Work"), syntheticRecord(42, 0, 41, "plan.txt", 1500),
            syntheticRecord(43, 2, 5, "Old"), syntheticRecord(44, 0, 43, "a.jpg", 10), syntheticRecord(45, 0, 43, "b.jpg", 20),
            syntheticRecord(46, 1, 41, "live.txt", 5), syntheticRecord(47, 3, 5, "Empty")});
    const QStringList rows = treeRows(e.r);
    EXPECT_EQ(rows, (QStringList{
                        QStringLiteral("删除过的文件"),
                        QStringLiteral("删除过的文件/Docs||40|Y"),
                        QStringLiteral("删除过的文件/Docs/Work||41|Y"),
                        QStringLiteral("删除过的文件/Docs/Work/plan.txt|1.46KB|42|Y"),
                        QStringLiteral("删除过的文件/Old||43|Y"),
                        QStringLiteral("删除过的文件/Old/a.jpg|10B|44|Y"),
                        QStringLiteral("删除过的文件/Old/b.jpg|20B|45|Y"),
                        QStringLiteral("丢失路径的目录"),
                    }));
    Node docs = findRow(e.r.model->item(0, 0), {QStringLiteral("Docs")});
    ASSERT_NE(docs, nullptr);
    EXPECT_TRUE(docs->isAutoTristate());
    Node plan = findRow(docs, {QStringLiteral("Work"), QStringLiteral("plan.txt")});
    ASSERT_NE(plan, nullptr);
    EXPECT_TRUE(plan->isCheckable());
    EXPECT_FALSE(plan->isAutoTristate());
}

TEST(DeletedScan, BrokenChainsGoToTheLostPathFolderNamedByTheLostParent)
{
    ScanEngine e;
    e.scan({
        // parent 60 was reused by a file
        syntheticRecord(60, 1, 5, "reused.bin"), syntheticRecord(61, 0, 60, "orphan.txt", 3),
        // a deleted folder whose parent was reused, holding two deleted files
        syntheticRecord(62, 2, 60, "Lost"), syntheticRecord(63, 0, 62, "x.txt", 1), syntheticRecord(64, 0, 62, "y.txt", 2),
        // a cycle of deleted folders 70 <-> 71
        syntheticRecord(70, 2, 71, "CycA"), syntheticRecord(71, 2, 70, "CycB"), syntheticRecord(72, 0, 70, "inCycle.txt", 4),
        // a record that is its own parent
        syntheticRecord(75, 0, 75, "self.txt", 5),
        // a parent beyond the end of the $MFT
        syntheticRecord(80, 2, 90000, "FarDir"), syntheticRecord(81, 0, 80, "far.txt", 6),
        // a parent record that cannot be read
        syntheticRecord(85, 0, 250, "unread.txt", 7),
    });
    const QStringList rows = treeRows(e.r);
    const QStringList expected{
        QStringLiteral("删除过的文件"),
        QStringLiteral("丢失路径的目录"),
        QStringLiteral("丢失路径的目录/60|||"),
        QStringLiteral("丢失路径的目录/60/orphan.txt|3B|61|Y"),
        QStringLiteral("丢失路径的目录/60/Lost||62|Y"),
        QStringLiteral("丢失路径的目录/60/Lost/x.txt|1B|63|Y"),
        QStringLiteral("丢失路径的目录/60/Lost/y.txt|2B|64|Y"),
        QStringLiteral("丢失路径的目录/70|||"),
        QStringLiteral("丢失路径的目录/70/CycB||71|Y"),
        QStringLiteral("丢失路径的目录/70/CycB/CycA||70|Y"),
        QStringLiteral("丢失路径的目录/70/CycB/CycA/inCycle.txt|4B|72|Y"),
        QStringLiteral("丢失路径的目录/75|||"),
        QStringLiteral("丢失路径的目录/75/self.txt|5B|75|Y"),
        QStringLiteral("丢失路径的目录/90000|||"),
        QStringLiteral("丢失路径的目录/90000/FarDir||80|Y"),
        QStringLiteral("丢失路径的目录/90000/FarDir/far.txt|6B|81|Y"),
        QStringLiteral("丢失路径的目录/250|||"),
        QStringLiteral("丢失路径的目录/250/unread.txt|7B|85|Y"),
    };
    EXPECT_EQ(rows, expected);
}

TEST(DeletedScan, AFileRowNeverBecomesTheParentOfAnotherDeletedRecord)
{
    ScanEngine e;
    // 50 is a deleted file now; 51 claims it as parent (its folder record was reused by 50).
    e.scan({syntheticRecord(50, 0, 5, "now-a-file.txt", 9), syntheticRecord(51, 0, 50, "child.txt", 1)});
    EXPECT_EQ(treeRows(e.r), (QStringList{
                                 QStringLiteral("删除过的文件"),
                                 QStringLiteral("删除过的文件/now-a-file.txt|9B|50|Y"),
                                 QStringLiteral("丢失路径的目录"),
                                 QStringLiteral("丢失路径的目录/50|||"),
                                 QStringLiteral("丢失路径的目录/50/child.txt|1B|51|Y"),
                             }));
}

TEST(DeletedScan, NamesFollowTheRecordNameRules)
{
    SyntheticRecord dos = syntheticRecord(40, 0, 5, "Long Name.txt");
    dos.dosNameFirst = true;
    SyntheticRecord straddle = syntheticRecord(41, 0, 5, QString(200, QLatin1Char('n')) + QStringLiteral("é.txt"));
    // its units 134 and 135 lie at record offsets 510..513, across the first sector end
    SyntheticRecord zero = syntheticRecord(42, 0, 5, QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    SyntheticRecord recycle = syntheticRecord(43, 2, 5, "$RECYCLE.BIN");
    SyntheticRecord inside = syntheticRecord(44, 0, 43, "k.txt");
    ScanEngine e;
    e.scan({dos, straddle, zero, syntheticRecord(45, 0, 5, "z"), syntheticRecord(46, 0, 5, "", 0), recycle, inside});
    EXPECT_EQ(e.r.mftRecords.name(40), QStringLiteral("Long Name.txt"));
    EXPECT_EQ(e.r.mftRecords.name(41), straddle.name);
    EXPECT_EQ(e.r.mftRecords.name(42), QStringLiteral("ab"));
    EXPECT_EQ(e.r.mftRecords.name(45), QStringLiteral("z"));
    EXPECT_EQ(e.r.mftRecords.name(46), QString());
    EXPECT_EQ(e.r.mftRecords.name(43), QStringLiteral("$RECYCLE.BIN")); // only the row is renamed
    Node top = e.r.model->item(0, 0);
    EXPECT_NE(findRow(top, {QStringLiteral("回收站"), QStringLiteral("k.txt")}), nullptr);
    EXPECT_NE(findRow(top, {straddle.name}), nullptr);
    EXPECT_EQ(e.r.mftRecords.item(46), nullptr); // a nameless record is not placed
}

TEST(DeletedScan, SizesComeFromData)
{
    SyntheticRecord big = syntheticRecord(41, 0, 5, "big.bin", 0x123456789ALL);
    big.nonResident = true;
    ScanEngine e;
    e.scan({syntheticRecord(40, 0, 5, "small.txt", 700), big, syntheticRecord(42, 2, 5, "dir")});
    EXPECT_EQ(e.r.mftRecords[40].size, 700);
    EXPECT_EQ(e.r.mftRecords[41].size, 0x123456789ALL);
    EXPECT_EQ(e.r.mftRecords[42].size, 0);
    EXPECT_EQ(e.r.mftRecords[42].parentRecord, 5u);
}

TEST(DeletedScan, OnlyDeletedRecordsArePlacedOnTheirOwn)
{
    ScanEngine e;
    e.scan({syntheticRecord(40, 1, 5, "live.txt"), syntheticRecord(41, 3, 5, "LiveDir"), syntheticRecord(42, 9, 5, "view")});
    EXPECT_EQ(e.r.model->item(0, 0)->rowCount(), 0);
    EXPECT_EQ(e.r.model->item(1, 0)->rowCount(), 0);
}

TEST(DeletedScan, RecycleRecordsAreCollectedByName)
{
    ScanEngine e;
    e.scan({syntheticRecord(12, 1, 5, "$Rlow.txt"), syntheticRecord(40, 3, 5, "$RECYCLE.BIN"), syntheticRecord(41, 0, 40, "$RAB12CD.txt"),
            syntheticRecord(42, 1, 40, "$IAB12CD.txt"), syntheticRecord(43, 0, 40, "$Ideleted"), syntheticRecord(13, 1, 5, "$Ilow"),
            syntheticRecord(44, 1, 40, "$Rlive.doc"), syntheticRecord(45, 0, 5, "x$R.txt")});
    EXPECT_EQ(e.r.recycleDataRecords, (QList<int32_t>{41, 44}));
    EXPECT_EQ(e.r.recycleInfoRecords, (QList<int32_t>{13, 42, 43}));
}

TEST(DeletedScan, RecordsAcrossRunsAndRejectedRecords)
{
    SyntheticRecord badUsn = syntheticRecord(41, 0, 5, "badusn.txt");
    SyntheticRecord stale = syntheticRecord(42, 0, 5, "stale.txt");
    stale.number = 4000; // a number beyond the $MFT
    ScanEngine e;
    QList<SyntheticRecord> records{syntheticRecord(40, 0, 5, "first.txt"), badUsn, syntheticRecord(250, 0, 5, "second-run.txt")};
    // Build by hand to corrupt records 41 and 42 after the update sequence is written.
    QByteArray region = buildMftRegion(systemRecords() + records, kRecords);
    region[41 * 1024 + 0x1FE] = 0x55; // USN mismatch
    region.replace(42 * 1024, 1024, buildMftRecord(stale));
    QByteArray disk(int(kMftSector * 512) + region.size(), '\0');
    disk.replace(int(kMftSector * 512), region.size(), region);
    e.platform.addDisk(disk);
    ASSERT_TRUE(openDevice(e.r, 0));
    e.r.mftRuns = {MftRun{kMftSector, 200}, MftRun{kMftSector + 400, kRecords - 200}};
    resetTree(e.r);
    scanDeletedFiles(e.r, 0, kMftSector, 8);
    EXPECT_EQ(e.r.mftRecords.name(40), QStringLiteral("first.txt"));
    EXPECT_EQ(e.r.mftRecords[41].flags, -1);
    EXPECT_EQ(e.r.mftRecords.name(250), QStringLiteral("second-run.txt"));
    Node top = e.r.model->item(0, 0);
    EXPECT_NE(findRow(top, {QStringLiteral("second-run.txt")}), nullptr);
    EXPECT_EQ(findRow(top, {QStringLiteral("stale.txt")}), nullptr);
}

TEST(DeletedScan, AnUnreadableStretchCostsOnlyItsRecords)
{
    ScanEngine e;
    const QByteArray region = buildMftRegion(systemRecords() + QList<SyntheticRecord>{syntheticRecord(40, 0, 5, "a.txt"),
                                                                                      syntheticRecord(41, 0, 5, "b.txt"),
                                                                                      syntheticRecord(42, 0, 5, "c.txt")},
                                             kRecords);
    QByteArray disk(int(kMftSector * 512) + region.size(), '\0');
    disk.replace(int(kMftSector * 512), region.size(), region);
    e.platform.addDisk(disk);
    e.platform.failRange(kMftSector * 512 + 41 * 1024 + 100, 10);
    ASSERT_TRUE(openDevice(e.r, 0));
    e.r.mftRuns = {MftRun{kMftSector, kRecords}};
    resetTree(e.r);
    scanDeletedFiles(e.r, 0, kMftSector, 8);
    EXPECT_EQ(e.r.mftRecords.name(40), QStringLiteral("a.txt"));
    EXPECT_EQ(e.r.mftRecords[41].flags, -1);
    EXPECT_EQ(e.r.mftRecords.name(42), QStringLiteral("c.txt"));
}

TEST(DeletedScan, SplitRunsGiveTheSameTree)
{
    QList<SyntheticRecord> records{syntheticRecord(40, 3, 5, "D"), syntheticRecord(150, 0, 40, "f.txt", 3), syntheticRecord(299, 2, 40, "Sub"),
                                   syntheticRecord(100, 0, 299, "g.txt", 4)};
    ScanEngine one;
    one.scan(records);
    ScanEngine two;
    two.scan(records, kRecords, 120);
    EXPECT_EQ(treeRows(one.r), treeRows(two.r));
    EXPECT_EQ(treeRows(one.r).size(), 6);
}

TEST(DeletedScan, AFileWhoseAttributesAreListedElsewhereIsShownUnderItsBaseRecord)
{
    using namespace ntfsb;
    // Record 40: deleted base record with an attribute list naming 41 ($FILE_NAME) and 42 ($DATA).
    RecordBuilder base(40, 0);
    base.standardInformation();
    base.resident(0x20, attributeListValue({{0x10, 40}, {0x30, 41}, {0x80, 42}}));
    FileNameSpec name;
    name.parent = 5;
    name.name = QStringLiteral("listed.bin");
    RecordBuilder nameRecord(41, 0);
    nameRecord.fileName(name);
    RecordBuilder dataRecord(42, 0);
    dataRecord.nonResident(0x80, runList({{3, 0x20}}), 12345);
    auto extension = [](const RecordBuilder &b) {
        QByteArray bytes = b.onDisk();
        put64(bytes, 0x20, 40 | (uint64_t(1) << 48)); // base record reference
        return bytes;
    };
    ScanEngine e;
    e.scan({}, kRecords, 0, {{40, base.onDisk()}, {41, extension(nameRecord)}, {42, extension(dataRecord)}});
    EXPECT_EQ(e.r.mftRecords.name(40), QStringLiteral("listed.bin"));
    EXPECT_EQ(e.r.mftRecords[40].parentRecord, 5u);
    EXPECT_EQ(e.r.mftRecords[40].size, 12345);
    EXPECT_EQ(e.r.mftRecords.name(41), QString());
    EXPECT_EQ(treeRows(e.r), (QStringList{QStringLiteral("删除过的文件"),
                                         QStringLiteral("删除过的文件/listed.bin|12.06KB|40|Y"),
                                         QStringLiteral("丢失路径的目录")}));
}

namespace {

// A "$I" information record (version-1 layout) holding `path`.
SyntheticRecord infoRecord(uint32_t number, const QString &name, const QString &path)
{
    SyntheticRecord s = syntheticRecord(number, 0, 41, name);
    QByteArray value(24, '\0');
    value[0] = 1;
    for (const QChar c : path) {
        value.append(char(c.unicode() & 0xFF));
        value.append(char(c.unicode() >> 8));
    }
    value.append(2, '\0');
    s.residentData = value;
    return s;
}

} // namespace

TEST(DeletedScan, RecycledFilesAreRebuiltUnderTheirStoredPaths)
{
    ScanEngine e;
    e.scan({syntheticRecord(40, 3, 5, "$RECYCLE.BIN"), syntheticRecord(41, 3, 40, "S-1-5-21-1"),
            syntheticRecord(42, 0, 41, "$RAB12CD.txt", 100), infoRecord(43, "$IAB12CD.txt", "C:\\Users\\u\\Documents\\a.txt"),
            syntheticRecord(44, 1, 41, "$RCD34.txt", 0), infoRecord(45, "$ICD34.txt", "C:\\Users\\u\\Documents\\b.txt"),
            syntheticRecord(46, 2, 41, "$RDIR1"), infoRecord(47, "$IDIR1", "C:\\Users\\u\\Folder"),
            syntheticRecord(48, 0, 41, "$RNOPATH.txt", 3), infoRecord(49, "$INOPATH.txt", "nopath.txt"),
            syntheticRecord(50, 0, 41, "$Rcase.txt", 7), infoRecord(51, "$Icase.txt", "C:\\users\\u\\c.txt")});
    QStringList rebuilt;
    for (const QString &row : treeRows(e.r))
        if (row.startsWith(QStringLiteral("删除过的文件/Users")) || row.startsWith(QStringLiteral("删除过的文件/users")) ||
            row.contains(QStringLiteral("nopath")))
            rebuilt << row;
    EXPECT_EQ(rebuilt, (QStringList{
                           QStringLiteral("删除过的文件/Users||42|Y"),
                           QStringLiteral("删除过的文件/Users/u||42|Y"),
                           QStringLiteral("删除过的文件/Users/u/Documents||42|Y"),
                           QStringLiteral("删除过的文件/Users/u/Documents/a.txt|100B|42|Y"),
                           QStringLiteral("删除过的文件/Users/u/Documents/b.txt||44|Y"),
                           QStringLiteral("删除过的文件/Users/u/Folder||46|Y"),
                           QStringLiteral("删除过的文件/users||50|Y"),
                           QStringLiteral("删除过的文件/users/u||50|Y"),
                           QStringLiteral("删除过的文件/users/u/c.txt|7B|50|Y"),
                       }));
    Node folder = findRow(e.r.model->item(0, 0), {QStringLiteral("Users"), QStringLiteral("u"), QStringLiteral("Folder")});
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->isAutoTristate()); // the recycled item itself is copied through its record
    EXPECT_TRUE(findRow(e.r.model->item(0, 0), {QStringLiteral("Users")})->isAutoTristate());
    EXPECT_EQ(e.r.fullRecyclePath, 0);
    EXPECT_TRUE(e.ui.statusTexts.contains(QStringLiteral("正在修复文件路径和文件名")));
}

TEST(DeletedScan, RecordsOnBothSidesOfAReadChunkAreAllSeen)
{
    // One run of 9000 records is read in several large chunks; the records around the chunk
    // boundaries (4096, 8192) are found like the others.
    QList<SyntheticRecord> records{syntheticRecord(40, 2, 5, "Deep")};
    for (uint32_t n : {4094u, 4095u, 4096u, 4097u, 8191u, 8192u, 8999u})
        records << syntheticRecord(n, 0, 40, QStringLiteral("f%1.txt").arg(n), n);
    ScanEngine e;
    e.scan(records, 9000);
    Node deep = findRow(e.r.model->item(0, 0), {QStringLiteral("Deep")});
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->rowCount(), 7);
    EXPECT_EQ(e.r.mftRecords[8999].size, 8999);
    EXPECT_LT(e.platform.readCalls(), 20u); // large reads, not one per record
}

TEST(DeletedScan, AStoredRecyclePathNeverLeadsACopyOutOfTheDestination)
{
    SyntheticRecord data = syntheticRecord(42, 0, 41, "$REVIL1.txt");
    data.residentData = QByteArray("recycled bytes");
    ScanEngine e;
    e.scan({syntheticRecord(40, 3, 5, "$RECYCLE.BIN"), syntheticRecord(41, 3, 40, "S-1-5-21-1"), data,
            infoRecord(43, "$IEVIL1.txt", "C:\\..\\..\\.\\up/x.txt")});
    Node top = e.r.model->item(0, 0);
    Node up = findRow(top, {QStringLiteral("..")});
    ASSERT_NE(up, nullptr);
    ASSERT_NE(findRow(up, {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("up/x.txt")}), nullptr);

    QObject::connect(e.r.model, &NodeModel::itemChanged,
                     [&e](Node item) { propagateCheckState(e.r, item); });
    up->setCheckState(Qt::Checked);
    QTemporaryDir tmp;
    const QString out = tmp.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    e.ui.folderAnswer = out;
    ergodicAllItemCopy(e.r);

    QStringList written;
    QDirIterator it(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(tmp.path()).relativeFilePath(it.next());
    // the folders named ".." are written as "_.." and listed as renamed
    EXPECT_TRUE(written.removeOne(QStringLiteral("out/velmo-renamed.txt")));
    ASSERT_EQ(written.size(), 1) << written.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(written.first().startsWith(QStringLiteral("out/"))) << written.first().toStdString();
    EXPECT_TRUE(written.first().endsWith(QStringLiteral("up_x.txt"))) << written.first().toStdString();
    QFile f(tmp.path() + QLatin1Char('/') + written.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("recycled bytes"));
}

TEST(DeletedScan, ARunListClaimingRecordsPastTheDiskEndIsCutAtTheDiskEnd)
{
    ScanEngine e;
    const QByteArray region = buildMftRegion(systemRecords() + QList<SyntheticRecord>{syntheticRecord(40, 0, 5, "a.txt")}, kRecords);
    QByteArray disk(int(kMftSector * 512) + region.size(), '\0');
    disk.replace(int(kMftSector * 512), region.size(), region);
    e.platform.addDisk(disk);
    ASSERT_TRUE(openDevice(e.r, 0));
    // A damaged run list: a second run of 100 million records far beyond the end of the disk.
    e.r.mftRuns = {MftRun{kMftSector, kRecords}, MftRun{uint64_t(1) << 36, 100000000}};
    resetTree(e.r);
    scanDeletedFiles(e.r, 0, kMftSector, 8);
    EXPECT_EQ(e.r.mftRecords.size(), kRecords);
    EXPECT_NE(findRow(e.r.model->item(0, 0), {QStringLiteral("a.txt")}), nullptr);
}

TEST(DeletedScan, RecordTableKeepsItsEntriesAndNamesAsItGrowsOneAtATime)
{
    // A loaded scan grows the table entry by entry; a scan makes it whole at once. Names of any
    // length up to 255 units, and the units of a record's name as it lies in the record.
    MftRecordTable table;
    for (int n = 1; n <= 3000; ++n) {
        table.resize(n);
        table.setName(n - 1, QString(n % 256, QChar(0x4E00 + n % 7)) + QString::number(n - 1));
        table[n - 1].flags = n % 4;
    }
    ASSERT_EQ(table.size(), 3000);
    int kept = 0;
    for (int i = 0; i < table.size(); ++i)
        kept += table.name(i) == QString((i + 1) % 256, QChar(0x4E00 + (i + 1) % 7)) + QString::number(i) &&
                table[i].flags == (i + 1) % 4;
    EXPECT_EQ(kept, 3000);
    table.setName(7, QString());
    EXPECT_FALSE(table.hasName(7));

    QByteArray value(0x42 + 10, '\0'); // a $FILE_NAME value: length 4 at 0x40, "ab", a zero, "c"
    value[0x40] = 4;
    value[0x42] = 'a';
    value[0x44] = 'b';
    value[0x48] = 'c';
    table.setNameFrom(8, ByteView(value.constData(), size_t(value.size())), 0);
    EXPECT_EQ(table.name(8), QStringLiteral("ab"));
    value[0x40] = 0;
    table.setNameFrom(9, ByteView(value.constData(), size_t(value.size())), 0);
    EXPECT_FALSE(table.hasName(9));

    table.resize(10);
    table.resize(400000); // a block of its own
    EXPECT_EQ(table.name(8), QStringLiteral("ab"));
    EXPECT_EQ(table.name(10), QString());
    EXPECT_EQ(table[399999].flags, -1);
    EXPECT_EQ(table.item(399999), nullptr);
    table.clear();
    EXPECT_TRUE(table.isEmpty());
}

TEST(DeletedScan, RowsShareTheirDateTextsOnlyWithinTheSameDayAndSecond)
{
    ensureQtApp();
    NodeModel model;
    Node top = model.appendRow(NodeRow(QStringLiteral("top")));
    RecordRows rows;
    constexpr uint64_t kSecond = 10000000ULL;
    constexpr uint64_t kDay = 86400 * kSecond;
    const uint64_t base = 133000000000000000ULL; // a day in 2022
    // Times one after another as rows come: the same second, the next seconds, the next days, the
    // last unit of a shown day and the first of the next, none, and times too large to show
    // between shown ones.
    const uint64_t dayStart = base - (base + kShownTimeShift) % kDay + kDay;
    const uint64_t times[] = {base,
                              base + kSecond / 2,
                              base + kSecond,
                              base + 2 * kSecond,
                              base + 3 * kSecond,
                              base + kDay,
                              base + 2 * kDay,
                              base + 3 * kDay,
                              dayStart - 1,
                              dayStart,
                              0,
                              base + 5 * kDay,
                              UINT64_MAX - 5,
                              base + 5 * kDay,
                              (uint64_t(1) << 63) - kShownTimeShift - 1};
    for (const uint64_t t : times) {
        Node row = rows.append(top, QIcon(), QStringLiteral("f"), false, nullptr, 40, {t, t, t});
        const QString created = t != 0 ? creationDateText(t) : QString();
        const QString accessed = t != 0 ? lastAccessText(t) : QString();
        EXPECT_EQ(top->child(row->row(), colCreated)->text(), created) << t;
        EXPECT_EQ(top->child(row->row(), colLastAccess)->text(), accessed) << t;
    }
}
