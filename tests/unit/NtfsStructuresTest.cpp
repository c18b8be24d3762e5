// NTFS structures on synthetic bytes: record checks and the update sequence, attribute walks,
// names, index entries, run lists, DecodeDataRuns and the $MFT locator.
#include "NtfsBuilder.h"
#include "TestSupport.h"

#include "session/RawReader.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/FileName.h"
#include "ntfs/IndexEntry.h"
#include "ntfs/MftLocator.h"
#include "ntfs/MftRecord.h"
#include "output/Extraction.h"
#include "state/MftRecordReads.h"
#include "scan/MftRuns.h"
#include "state/RecoveryVolume.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ntfsb;

namespace {

// An engine over an in-memory disk, opened as disk 0.
struct DiskFixture {
    explicit DiskFixture(const DiskImage &image) : disk(image.bytes()), engine({disk.path()})
    {
        openDevice(engine.r, 0);
    }
    TempDisk disk;
    TestEngine engine;
    Recovery &r() { return engine.r; }
};

ByteView viewOf(const QByteArray &b) { return ByteView(b.constData(), size_t(b.size())); }

RecordBuilder namedFile(uint32_t number, const QString &name, uint32_t parent = 5)
{
    RecordBuilder b(number, 1);
    FileNameSpec fn;
    fn.parent = parent;
    fn.name = name;
    b.standardInformation().fileName(fn);
    return b;
}

} // namespace

TEST(NtfsRecord, ReadsSoundRecordsThroughTheRunsAndRejectsBadOnes)
{
    DiskImage img(200);
    // Run 1: sectors 10.. with 4 records; run 2: sectors 100.. with 4 records (records 4..7).
    img.put(10 + 2 * 2, namedFile(2, QStringLiteral("two")).onDisk());
    img.put(100 + 2 * 1, namedFile(5, QStringLiteral("five")).onDisk());
    QByteArray badUsn = namedFile(3, QStringLiteral("three")).onDisk();
    badUsn[0x1FE] = char(0x77);
    img.put(10 + 2 * 3, badUsn);
    img.put(100, namedFile(99, QStringLiteral("stale")).onDisk()); // record 4's place holds record 99
    DiskFixture f(img);
    f.r().mftRuns = {MftRun{10, 4}, MftRun{100, 4}};

    MftRecordImage rec;
    ASSERT_TRUE(readMftRecord(f.r(), 2, rec));
    EXPECT_EQ(rec.sector, 14u);
    ASSERT_TRUE(readMftRecord(f.r(), 5, rec));
    EXPECT_EQ(rec.sector, 102u);
    EXPECT_EQ(readFileNameAt(rec.view(), findAttributeFromFirst(rec.view(), {attrFileName}, {})).name,
              QStringLiteral("five"));
    EXPECT_FALSE(readMftRecord(f.r(), 3, rec)) << "USN differs from the first sector's end";
    EXPECT_FALSE(readMftRecord(f.r(), 4, rec)) << "another number at 0x2C";
    EXPECT_FALSE(readMftRecord(f.r(), 8, rec)) << "no run holds it";
    EXPECT_FALSE(readMftRecord(f.r(), 0, rec)) << "zero bytes";
}

TEST(NtfsRecord, ValuesAcrossTheSectorEndsReadTheirTrueBytes)
{
    // Place the $FILE_NAME so that its name covers bytes 0x1FE..0x1FF, then one covering 0x3FE.
    for (int end : {0x1FE, 0x3FE}) {
        for (int shift = 0; shift < 8; shift += 2) {
            RecordBuilder b(7, 1, 0xABCD);
            b.standardInformation();
            // The name starts at attribute + 0x18 + 0x42; choose a filler so it covers `end`.
            const int nameStart = end - 10 + shift;
            const int attr = ((nameStart - 0x18 - 0x42) / 8) * 8;
            const int fillerLen = attr - b.nextOffset();
            ASSERT_GE(fillerLen, 24);
            b.filler(fillerLen);
            FileNameSpec fn;
            const int actualStart = attr + 0x18 + 0x42;
            fn.name = QStringLiteral("abcdefghijklmnopqrstuvwxyz").left(std::min(26, (1024 - actualStart) / 2));
            ASSERT_GT(actualStart + 2 * fn.name.size(), end + 1);
            b.fileName(fn);
            DiskImage img(32);
            img.put(4 + 2 * 7, b.onDisk());
            DiskFixture f(img);
            f.r().mftRuns = {MftRun{4, 8}};
            MftRecordImage rec;
            ASSERT_TRUE(readMftRecord(f.r(), 7, rec));
            const int pos = findAttributeFromFirst(rec.view(), {attrFileName}, {});
            EXPECT_EQ(readFileNameAt(rec.view(), pos).name, fn.name) << "end " << end << " shift " << shift;
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(rec.bytes.data()), 1024), b.image());
        }
    }
}

TEST(NtfsRecord, RecordKindsFollowTheFlags)
{
    const std::pair<uint16_t, RecordKind> cases[] = {{0, RecordKind::File},      {1, RecordKind::File},
                                                     {9, RecordKind::File},      {2, RecordKind::Directory},
                                                     {3, RecordKind::Directory}, {4, RecordKind::Other},
                                                     {13, RecordKind::Other}};
    for (const auto &c : cases)
        EXPECT_EQ(recordKindOf(c.first), c.second) << c.first;
}

TEST(NtfsAttributes, SearchesStopAtTheirBounds)
{
    RecordBuilder b(1, 1);
    b.standardInformation().filler(40).filler(40).resident(attrData, QByteArray(10, 'x'));
    const QByteArray img = b.image();
    const ByteView rec = viewOf(img);
    EXPECT_EQ(findAttributeFromFirst(rec, {attrData}, {}), 0x38 + 0x60 + 80);
    AttributeSearch two;
    two.maxSteps = 2;
    EXPECT_EQ(findAttributeFromFirst(rec, {attrData}, two), -1) << "the third step is not taken";
    AttributeSearch near;
    near.maxPosition = 0x38 + 0x60 + 79;
    EXPECT_EQ(findAttributeFromFirst(rec, {attrData}, near), -1) << "position past the bound";
    EXPECT_EQ(findAttributeFromFirst(rec, {attrFileName}, {}), -1) << "end marker";
    EXPECT_EQ(findAttributeFromFirst(rec, {attrStandardInformation}, {}), -1) << "the first one is not examined";
    AttributeSearch withFirst;
    withFirst.examineStart = true;
    EXPECT_EQ(findAttributeFromFirst(rec, {attrStandardInformation}, withFirst), 0x38);

    QByteArray zeroLength = img;
    put32(zeroLength, 0x38 + 0x60 + 4, 0);
    EXPECT_EQ(findAttributeFromFirst(viewOf(zeroLength), {attrData}, {}), -1);
    QByteArray huge = img;
    put32(huge, 0x38 + 4, 0xFFFFFFF0u);
    EXPECT_EQ(findAttributeFromFirst(viewOf(huge), {attrData}, {}), -1) << "length leading outside the record";
}

TEST(NtfsNames, DosNamesGiveWayAndNamesEndAtAZeroUnit)
{
    RecordBuilder b(30, 1);
    FileNameSpec dos;
    dos.name = QStringLiteral("LONGFI~1.TXT");
    dos.nameSpace = kDosNamespace;
    FileNameSpec lng;
    lng.name = QStringLiteral("long file name.txt");
    lng.parent = 77;
    b.standardInformation().fileName(dos).fileName(lng);
    const QByteArray img = b.image();
    const ByteView rec = viewOf(img);
    const FileNameInfo fn = readFileNameAt(rec, findAttributeFromFirst(rec, {attrFileName}, {}));
    ASSERT_TRUE(fn.found);
    EXPECT_EQ(fn.name, lng.name);
    EXPECT_EQ(fn.parentRecord, 77u);

    const QByteArray units = utf16(QStringLiteral("ab")) + QByteArray(2, '\0') + utf16(QStringLiteral("cd"));
    EXPECT_EQ(readNtfsName(viewOf(units), 0, 5), QStringLiteral("ab"));
    EXPECT_EQ(readNtfsName(viewOf(units), 4, 1), QString(QChar(0))) << "at least one unit, even a zero one";
    EXPECT_EQ(readNtfsName(viewOf(units), 4, 3), QString(QChar(0)) + QStringLiteral("cd")) << "only a later zero cuts";
    EXPECT_EQ(readNtfsName(viewOf(units), 0, 0), QStringLiteral("a"));
    EXPECT_EQ(readNtfsName(viewOf(units), 8, 200), QStringLiteral("d")) << "stops at the end of the view";
}

TEST(NtfsIndex, EntriesAndIndexRecordsAcrossSectorEnds)
{
    // Entries long enough that some name crosses each sector end of the 4096-byte record.
    std::vector<QByteArray> entries;
    for (int i = 0; i < 24; ++i) {
        FileNameSpec key;
        key.parent = 5;
        key.name = QStringLiteral("entry-number-%1-with-a-long-enough-name").arg(i);
        entries.push_back(indexEntry(100 + uint32_t(i), key));
    }
    QByteArray block = indexRecord(entries, 0x1234);
    ASSERT_TRUE(isIndexRecord(viewOf(block)));
    applyUpdateSequence(reinterpret_cast<uint8_t *>(block.data()), size_t(block.size()), UpdateSequenceKind::IndexRecord);
    const ByteView v = viewOf(block);
    QStringList names;
    walkIndexEntries(v, indexRecordEntriesBegin(v), indexRecordEntriesEnd(v), [&](const IndexEntry &e) {
        if (e.childRecord != 0)
            names << indexEntryName(v, e) + QStringLiteral("@") + QString::number(e.childRecord);
        return true;
    });
    ASSERT_EQ(names.size(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(names[i], QStringLiteral("entry-number-%1-with-a-long-enough-name@%2").arg(i).arg(100 + i));

    FileNameSpec mft;
    mft.name = QStringLiteral("$MFT");
    QByteArray e0 = indexEntry(0, mft);
    EXPECT_TRUE(isMftEntry(viewOf(e0), readIndexEntry(viewOf(e0), 0)));
    FileNameSpec other;
    other.name = QStringLiteral("$Mx");
    other.name[1] = QLatin1Char('m');
    QByteArray e1 = indexEntry(0, other);
    EXPECT_FALSE(isMftEntry(viewOf(e1), readIndexEntry(viewOf(e1), 0)));
}

TEST(NtfsRunLists, DecodesOffsetsLengthsAndEnds)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        SparseRuns sparse;
        std::vector<std::pair<int64_t, uint64_t>> expected; // lcn, length (-1 lcn: sparse)
    };
    const Case cases[] = {
        {"0x80 moves back 128", runList({{4, 1000, 1, 2}, {2, -128, 1, 1}}), SparseRuns::EndList, {{1000, 4}, {872, 2}}},
        {"0x7F moves on 127", runList({{4, 1000, 1, 2}, {2, 127, 1, 1}}), SparseRuns::EndList, {{1000, 4}, {1127, 2}}},
        {"0xFF is -1", runList({{1, 10, 1, 1}, {1, -1, 1, 1}}), SparseRuns::EndList, {{10, 1}, {9, 1}}},
        {"sparse ends an index list", runList({{4, 50}, {8, 0, 1, -1}, {2, 10}}), SparseRuns::EndList, {{50, 4}}},
        {"sparse kept in file data", runList({{4, 50}, {8, 0, 1, -1}, {2, 10}}), SparseRuns::Keep,
         {{50, 4}, {-1, 8}, {60, 2}}},
        {"4-byte length", runList({{0x01000000, 7, 4, 1}, {1, 1}}), SparseRuns::EndList, {{7, 0x01000000}, {8, 1}}},
        {"5-byte length field ends", runList({{3, 7}, {1, 1, 5, 1}}), SparseRuns::EndList, {{7, 3}}},
        {"5-byte offset field ends", runList({{3, 7}, {1, 1, 1, 5}}), SparseRuns::EndList, {{7, 3}}},
        {"unterminated list stops at the end", runList({{3, 7}}, false), SparseRuns::EndList, {{7, 3}}},
        {"field cut by the end", runList({{3, 7}}, false) + QByteArray("\x21\x05", 2), SparseRuns::EndList, {{7, 3}}},
    };
    for (const Case &c : cases) {
        const std::vector<DataRun> runs = decodeRunList(viewOf(c.bytes), 0, c.sparse);
        ASSERT_EQ(runs.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].length, c.expected[i].second) << c.what;
            if (c.expected[i].first < 0)
                EXPECT_TRUE(runs[i].sparse) << c.what;
            else
                EXPECT_EQ(runs[i].lcn, c.expected[i].first) << c.what;
        }
    }
}

TEST(NtfsRunLists, DecodeDataRunsFillsMftRunsOrFileRuns)
{
    RecordBuilder mft(0, 1);
    mft.standardInformation().nonResident(attrData, runList({{5, 16}, {3, 100}, {8, 0, 1, -1}, {1, 5}}), 1 << 20);
    DiskImage img(64);
    img.put(40, mft.onDisk());
    DiskFixture f(img);
    Recovery &r = f.r();
    DecodeDataRuns(r, 2048, 40, 1);
    ASSERT_EQ(r.mftRuns.size(), 2) << "a sparse run ends the $MFT list";
    EXPECT_EQ(r.mftRuns[0].startSector, 2048u + 16);
    EXPECT_EQ(r.mftRuns[0].recordCount, 2) << "spc 1 x 5 clusters / 2";
    EXPECT_EQ(r.mftRuns[1].startSector, 2048u + 116);
    EXPECT_EQ(r.mftRuns[1].recordCount, 1);
    ASSERT_EQ(r.volumeRunSets.size(), 1);
    EXPECT_EQ(r.volumeRunSets[0].partitionStart, 2048u);
    EXPECT_EQ(r.volumeRunSets[0].sectorsPerCluster, 1);
    EXPECT_EQ(r.volumeRunSets[0].runs.size(), 2);

    const std::vector<FileRun> fileRuns = readFileRuns(r, 40, 2048, 8);
    EXPECT_EQ(r.mftRuns.size(), 2) << "a file's runs leave the $MFT runs alone";
    EXPECT_EQ(r.volumeRunSets.size(), 1);
    ASSERT_EQ(fileRuns.size(), 4u) << "the list goes on after a sparse run";
    EXPECT_EQ(fileRuns[0].startSector, 2048u + 8 * 16);
    EXPECT_EQ(fileRuns[0].clusterCount, 5);
    EXPECT_TRUE(fileRuns[2].sparse);
    EXPECT_EQ(fileRuns[2].clusterCount, 8);
    EXPECT_EQ(fileRuns[3].startSector, 2048u + 8 * 121);

    QByteArray bad = mft.onDisk();
    bad[0x1FE] = 0;
    img.put(40, bad);
    DiskFixture g(img);
    EXPECT_TRUE(readFileRuns(g.r(), 40, 0, 8).empty()) << "a record failing its check decodes nothing";
}

TEST(NtfsRunLists, RunListsAcrossTheSectorEndsOfTheRecord)
{
    // The run list starts a few bytes before 0x1FE / 0x3FE; every field-size combination.
    for (int end : {0x1FE, 0x3FE}) {
        for (int lead = 0; lead <= 8; ++lead) {
            for (int lb = 1; lb <= 3; ++lb) {
                for (int ob = 1; ob <= 4; ++ob) {
                    RecordBuilder b(0, 1);
                    b.standardInformation();
                    const int runStart = end - lead;
                    const int attr = runStart - 0x40;
                    const int fill = attr - b.nextOffset();
                    if (fill < 24 || fill % 8 || runStart + 1 + lb + ob + 3 + 1 > 1024)
                        continue;
                    b.filler(fill);
                    const uint64_t length = 0x20301 & ((uint64_t(1) << (8 * lb)) - 1);
                    const int64_t delta = ob == 1 ? 0x61 : (int64_t(0x41526374) & ((int64_t(1) << (8 * ob - 1)) - 1));
                    b.nonResident(attrData, runList({{length, delta, lb, ob}, {1, 2, 1, 1}}), 4096);
                    DiskImage img(8);
                    img.put(2, b.onDisk());
                    DiskFixture f(img);
                    DecodeDataRuns(f.r(), 0, 2, 2);
                    ASSERT_EQ(f.r().mftRuns.size(), 2) << end << " " << lead << " " << lb << " " << ob;
                    EXPECT_EQ(f.r().mftRuns[0].startSector, uint64_t(2 * delta));
                    EXPECT_EQ(f.r().mftRuns[0].recordCount, int32_t(length));
                    EXPECT_EQ(f.r().mftRuns[1].startSector, uint64_t(2 * (delta + 2)));
                }
            }
        }
    }
}

TEST(NtfsMftLocator, QuickProbeMeasuresAContiguousMft)
{
    const uint64_t M = 100;
    DiskImage img(M + 2 * 520);
    for (uint32_t n : {100u, 200u, 300u, 301u, 302u})
        img.put(M + 2 * n, namedFile(n, QStringLiteral("x")).onDisk());
    DiskFixture f(img);
    Recovery &r = f.r();
    r.volumeRunSets.append(VolumeRunSet{});
    EXPECT_EQ(LocateMftRuns(r, 7, M, 4), 7u);
    ASSERT_EQ(r.mftRuns.size(), 1);
    EXPECT_EQ(r.mftRuns[0].startSector, M);
    EXPECT_EQ(r.mftRuns[0].recordCount, 303) << "300 from the probe, refined to the last sound record";
    ASSERT_EQ(r.volumeRunSets.size(), 1) << "the probe records the volume's run set";
    EXPECT_EQ(r.volumeRunSets[0].partitionStart, 7u);
    EXPECT_EQ(r.volumeRunSets[0].sectorsPerCluster, 4);

    // Record 100 with "FILE" but byte 510 unlike byte 48: no count from it, the probe goes on.
    DiskImage img2(M + 2 * 520);
    QByteArray bad = namedFile(100, QStringLiteral("x")).onDisk();
    bad[0x1FE] = char(bad[0x30] + 1);
    img2.put(M + 200, bad);
    img2.put(M + 400, namedFile(200, QStringLiteral("x")).onDisk());
    DiskFixture g(img2);
    LocateMftRuns(g.r(), 0, M);
    ASSERT_EQ(g.r().mftRuns.size(), 1);
    EXPECT_EQ(g.r().mftRuns[0].recordCount, 200);
}

TEST(NtfsMftLocator, FirstDataLcnAndBitmapVolumeSectors)
{
    RecordBuilder rec0(0, 1);
    rec0.standardInformation().fileName({}).nonResident(attrData, runList({{64, -300, 1, 2}}), 65536);
    RecordBuilder rec6(6, 1);
    rec6.standardInformation().nonResident(attrData, runList({{1, 50}}), 4000);
    DiskImage img(64);
    img.put(20, rec0.onDisk());
    img.put(20 + 12, rec6.onDisk());
    DiskFixture f(img);
    RecoveryVolumeReader disk(f.r());
    EXPECT_EQ(FirstDataLcn(disk, 20), -300);
    EXPECT_EQ(FirstDataLcn(disk, 40), 0) << "no record there";
    EXPECT_EQ(BitmapVolumeSectors(disk, 20), 4000u * 64);
    EXPECT_EQ(BitmapVolumeSectors(disk, 22), 0u) << "record 6 is not there";
}
