// Extraction of synthetic file records: runs, sparse runs, unreadable blocks, resident data,
// create-new output and name mapping.
#include "TestSupport.h"
#include "ntfs/MftRecord.h"
#include "output/Extraction.h"
#include "tree/ItemBuilder.h"
#include "output/OutputFile.h"
#include "state/MftRecordReads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr int kRecordSector = 2; // the record lies at byte 1024 of the synthetic disk
constexpr uint16_t kUsn = 0x0101;

void put16(QByteArray &b, int at, uint16_t v) { b[at] = char(v & 0xFF); b[at + 1] = char(v >> 8); }
void put32(QByteArray &b, int at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF); }
void put48(QByteArray &b, int at, uint64_t v) { for (int i = 0; i < 6; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF); }

// A file record with one $DATA attribute at 0x38, its update sequence applied on disk.
struct RecordBuilder {
    QByteArray rec = QByteArray(1024, '\0');
    RecordBuilder()
    {
        rec.replace(0, 4, "FILE");
        put16(rec, 0x04, 0x30); // update sequence array: USN and two sector ends
        put16(rec, 0x06, 3);
        put16(rec, 0x14, 0x38);
        put16(rec, 0x16, 1);
        put32(rec, 0x2C, 30);
        put16(rec, 0x30, kUsn);
    }
    void nonResident(uint64_t realSize, const QByteArray &runList)
    {
        put32(rec, 0x38, 0x80);
        put32(rec, 0x3C, 0x48 + 0x30);
        rec[0x38 + 8] = 1;
        put16(rec, 0x38 + 0x20, 0x48);
        put48(rec, 0x38 + 0x30, realSize);
        put48(rec, 0x38 + 0x38, realSize); // initialized size
        rec.replace(0x38 + 0x48, runList.size(), runList);
        put32(rec, 0x38 + 0x78, 0xFFFFFFFF);
    }
    void resident(int valueOffset, const QByteArray &value)
    {
        put32(rec, 0x38, 0x80);
        put32(rec, 0x3C, uint32_t((valueOffset + value.size() + 7) & ~7));
        put16(rec, 0x38 + 0x10, uint16_t(value.size()));
        put16(rec, 0x38 + 0x14, uint16_t(valueOffset));
        rec.replace(0x38 + valueOffset, value.size(), value);
        put32(rec, (0x38 + valueOffset + value.size() + 7) & ~7, 0xFFFFFFFF);
    }
    // The on-disk image: the true sector ends go to the update sequence array.
    QByteArray onDisk() const
    {
        QByteArray d = rec;
        d[0x32] = rec[0x1FE]; d[0x33] = rec[0x1FF];
        d[0x34] = rec[0x3FE]; d[0x35] = rec[0x3FF];
        put16(d, 0x1FE, kUsn);
        put16(d, 0x3FE, kUsn);
        return d;
    }
};

QByteArray pattern(int bytes, int seed)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7 + seed * 13 + (i >> 9)) & 0xFF);
    return b;
}

// A disk of `sectors` 512-byte sectors filled with a pattern, the record placed at sector 2.
QByteArray diskWith(const RecordBuilder &rb, int sectors)
{
    QByteArray disk = pattern(sectors * 512, 1);
    disk.replace(kRecordSector * 512, 1024, rb.onDisk());
    return disk;
}

struct Extract : ::testing::Test {
    QTemporaryDir out;
    QString dest() const { return out.path() + QStringLiteral("/"); }

    // Reads the record back through the engine and extracts it with 1-sector clusters.
    bool run(TestEngine &e, const QString &name, bool copy = true)
    {
        e.r.session.hDevice = e.r.platform.openDisk(0);
        e.r.mftRuns = {MftRun{kRecordSector, 1}};
        MftRecordImage image;
        if (!readMftRecord(e.r, 0, image))
            return false;
        const int at = findDataAttribute(image.view());
        EXPECT_EQ(at, 0x38);
        return extractFileData(e.r, image.view(), image.sector, at, dest(), name, 0, 1, ExtractProgress::Walker,
                               copy ? ExtractFor::Copy : ExtractFor::Preview);
    }
    QByteArray written(const QString &name) const
    {
        QFile f(dest() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

RecordBuilder recordZero()
{
    RecordBuilder rb;
    put32(rb.rec, 0x2C, 0);
    return rb;
}

TEST_F(Extract, RunsSparseRunsAndSlackGiveTheFileBytes)
{
    // 3 clusters at LCN 10, a 2-cluster hole, 2 clusters at LCN 10 + 10 = 20; the last run is cut.
    RecordBuilder rb = recordZero();
    const QByteArray runs("\x11\x03\x0A\x01\x02\x11\x02\x0A\x00", 9);
    const int size = 7 * 512 - 100;
    rb.nonResident(size, runs);
    const QByteArray disk = diskWith(rb, 64);
    TempDisk img(disk);
    TestEngine e({img.path()});
    ASSERT_TRUE(run(e, QStringLiteral("f.bin")));
    const QByteArray expected = disk.mid(10 * 512, 3 * 512) + QByteArray(2 * 512, '\0') + disk.mid(20 * 512, 2 * 512 - 100);
    EXPECT_EQ(written(QStringLiteral("f.bin")), expected);
    EXPECT_EQ(e.r.copy.copiedFiles, 1);
    EXPECT_EQ(e.r.copy.failedFiles, 0);
    EXPECT_EQ(e.r.copy.copiedBytes, uint64_t(size));
}

TEST_F(Extract, RunsShorterThanTheSizeAreCompletedFromTheFollowingSectors)
{
    RecordBuilder rb = recordZero();
    rb.nonResident(3 * 512 + 5, QByteArray("\x11\x02\x0A\x00", 4));
    const QByteArray disk = diskWith(rb, 64);
    TempDisk img(disk);
    TestEngine e({img.path()});
    ASSERT_TRUE(run(e, QStringLiteral("g.bin")));
    EXPECT_EQ(written(QStringLiteral("g.bin")), disk.mid(10 * 512, 3 * 512 + 5));
}

// A damaged size of 1 TiB: the copy takes what the disk holds after the run and stops at the end
// of the disk, counted as failed (the file is incomplete); a sparse run is a hole, taking no space.
TEST_F(Extract, DamagedSizeStopsAtTheEndOfTheDiskAndSparseRunsTakeNoSpace)
{
    RecordBuilder rb = recordZero();
    rb.nonResident(uint64_t(1) << 40, QByteArray("\x11\x02\x0A\x00", 4));
    const QByteArray disk = diskWith(rb, 64);
    TempDisk img(disk);
    TestEngine e({img.path()});
    EXPECT_FALSE(run(e, QStringLiteral("huge.bin")));
    // What could be read is kept beside the name, never under it: it is not the whole file.
    EXPECT_EQ(written(QStringLiteral("huge.bin")), QByteArray("<missing>"));
    EXPECT_EQ(written(QStringLiteral("huge.bin.velmo-partial")), disk.mid(10 * 512));
    EXPECT_EQ(e.r.copy.failedFiles, 1);
    EXPECT_EQ(e.r.copy.copiedFiles, 0);

    // 2 clusters of data, then 2^21 sparse clusters (1 GiB): the file ends in a hole.
    RecordBuilder sparse = recordZero();
    const uint64_t size = 2 * 512 + (uint64_t(1) << 30);
    sparse.nonResident(size, QByteArray("\x11\x02\x0A\x03\x00\x00\x20\x00", 8));
    TempDisk sparseImg(diskWith(sparse, 64));
    TestEngine s({sparseImg.path()});
    ASSERT_TRUE(run(s, QStringLiteral("sparse.bin")));
    const QFileInfo info(dest() + QStringLiteral("sparse.bin"));
    EXPECT_EQ(uint64_t(info.size()), size);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(info.filePath()).constData(), &st), 0);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20);
    EXPECT_EQ(s.r.copy.copiedFiles, 1);
}

TEST_F(Extract, UnreadableBlockIsWrittenAsZerosAndCounted)
{
    RecordBuilder rb = recordZero();
    const int size = 40 * 512; // 20 KiB in one run at LCN 16
    rb.nonResident(size, QByteArray("\x11\x28\x10\x00", 4));
    const QByteArray disk = diskWith(rb, 80);
    TempDisk img(disk);
    TestEngine e({img.path()});
    e.platform.failRange(16 * 512 + 4096 + 100, 1); // inside the second 4 KiB block
    ASSERT_TRUE(run(e, QStringLiteral("h.bin")));
    QByteArray expected = disk.mid(16 * 512, size);
    expected.replace(4096, 512, QByteArray(512, '\0')); // only the sector that fails
    EXPECT_EQ(written(QStringLiteral("h.bin")), expected);
    EXPECT_EQ(e.r.copy.unreadableBytes, 512u);
    ASSERT_EQ(e.r.copy.unreadableRanges.size(), 1u);
    EXPECT_EQ(e.r.copy.unreadableRanges[0].offset, uint64_t(16 * 512 + 4096));
}

TEST_F(Extract, ResidentDataCrossingTheSectorEndComesOutWithItsTrueBytes)
{
    for (int length : {0, 700}) {
        RecordBuilder rb = recordZero();
        rb.resident(0x18, pattern(length, 3)); // a 700-byte value covers 510 and 511
        TempDisk img(diskWith(rb, 8));
        TestEngine e({img.path()});
        const QString name = QStringLiteral("r%1").arg(length);
        ASSERT_TRUE(run(e, name));
        EXPECT_EQ(written(name), pattern(length, 3)) << length;
    }
}

TEST_F(Extract, ExistingFileIsLeftAloneAndCountedAsSkipped)
{
    RecordBuilder rb = recordZero();
    rb.resident(0x18, QByteArray("new data"));
    TempDisk img(diskWith(rb, 8));
    TestEngine e({img.path()});
    QFile existing(dest() + QStringLiteral("keep.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    EXPECT_FALSE(run(e, QStringLiteral("keep.txt")));
    EXPECT_EQ(written(QStringLiteral("keep.txt")), QByteArray("old"));
    EXPECT_EQ(e.r.copy.failedFiles, 0);
    EXPECT_EQ(e.r.copy.skippedPaths.size(), 1);
    EXPECT_EQ(e.r.copy.copiedFiles, 0);
}

// Two files of one copy with the same name (two deleted versions of a file, or "a/b" and "a_b"):
// both come out, the later one numbered; a file that was there before the copy is left alone.
TEST_F(Extract, SameNameTwiceInOneCopyKeepsBoth)
{
    EXPECT_EQ(numberedPath(QStringLiteral("/d/a.b/x.txt"), 2), QStringLiteral("/d/a.b/x (2).txt"));
    EXPECT_EQ(numberedPath(QStringLiteral("/d/a.b/x"), 3), QStringLiteral("/d/a.b/x (3)"));
    EXPECT_EQ(numberedPath(QStringLiteral("/d/.profile"), 2), QStringLiteral("/d/.profile (2)"));

    RecordBuilder rb = recordZero();
    rb.resident(0x18, QByteArray("one"));
    TempDisk img(diskWith(rb, 8));
    TestEngine e({img.path()});
    ASSERT_TRUE(run(e, QStringLiteral("a/b.txt")));
    ASSERT_TRUE(run(e, QStringLiteral("a_b.txt")));
    ASSERT_TRUE(run(e, QStringLiteral("a_b.txt")));
    EXPECT_EQ(written(QStringLiteral("a_b.txt")), QByteArray("one"));
    EXPECT_EQ(written(QStringLiteral("a_b (2).txt")), QByteArray("one"));
    EXPECT_EQ(written(QStringLiteral("a_b (3).txt")), QByteArray("one"));
    EXPECT_EQ(e.r.copy.copiedFiles, 3);
    EXPECT_EQ(e.r.copy.failedFiles, 0);
}

TEST_F(Extract, NamesFromDiskStayInsideTheFolder)
{
    struct Case { QString name, stored; };
    const Case cases[] = {
        {QStringLiteral("../escape"), QStringLiteral(".._escape")},
        {QStringLiteral(".."), QStringLiteral("_..")},
        {QStringLiteral("."), QStringLiteral("_.")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), QStringLiteral("nul_x")},
        {QStringLiteral("日本語 名前.txt"), QStringLiteral("日本語 名前.txt")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(safeComponentName(c.name), c.stored);
        RecordBuilder rb = recordZero();
        rb.resident(0x18, QByteArray("x"));
        TempDisk img(diskWith(rb, 8));
        TestEngine e({img.path()});
        ASSERT_TRUE(run(e, c.name)) << c.stored.toStdString();
        EXPECT_EQ(written(c.stored), QByteArray("x"));
    }
    QDir parent(out.path());
    ASSERT_TRUE(parent.cdUp());
    EXPECT_FALSE(QFile::exists(parent.filePath(QStringLiteral("escape"))));
}

TEST(FindDataAttribute, ExaminesTheFirstAttributeAndAtMostTenAttributes)
{
    for (int before : {0, 9, 10}) {
        QByteArray rec(1024, '\0');
        put16(rec, 0x14, 0x38);
        int pos = 0x38;
        for (int i = 0; i < before; ++i, pos += 0x18) {
            put32(rec, pos, 0x40);
            put32(rec, pos + 4, 0x18);
        }
        put32(rec, pos, 0x80);
        put32(rec, pos + 4, 0x18);
        const int found = findDataAttribute(ByteView(rec.constData(), size_t(rec.size())));
        EXPECT_EQ(found, before < 10 ? pos : -1) << before;
    }
}

} // namespace

namespace {

// Records the per-file and total progress values.
struct ProgressUi : RecordingUi {
    void fileRange(int v) override { fileMaximum = v; }
    void fileAdvance(int v) override { fileValues << v; }
    void advance(int v) override { totalValues << v; RecordingUi::advance(v); }
    int fileMaximum = -1;
    QList<int> fileValues, totalValues;
};

TEST_F(Extract, ProgressMovesPerMiBOfARun)
{
    // 3 MiB + 10 bytes in one run of 1-sector clusters at LCN 16, copied after 5 MiB of earlier files.
    const uint64_t size = 3 * 1048576 + 10;
    RecordBuilder rb = recordZero();
    const int clusters = int((size + 511) / 512);
    QByteArray runs("\x13", 1);
    runs += char(clusters & 0xFF);
    runs += char((clusters >> 8) & 0xFF);
    runs += char((clusters >> 16) & 0xFF);
    runs += QByteArray("\x10\x00", 2);
    rb.nonResident(size, runs);
    const QByteArray disk = diskWith(rb, 16 + clusters + 8);
    TempDisk img(disk);
    FaultyPlatform platform({img.path()});
    ProgressUi ui;
    ui.begin(ProgressJob::Copy);
    Recovery r(platform, ui);
    r.session.hDevice = platform.openDisk(0);
    r.mftRuns = {MftRun{kRecordSector, 1}};
    r.copy.copiedBytes = 5 * 1048576;
    MftRecordImage image;
    ASSERT_TRUE(readMftRecord(r, 0, image));
    ASSERT_TRUE(extractFileData(r, image.view(), image.sector, 0x38, dest(), QStringLiteral("p.bin"), 0, 1,
                                ExtractProgress::Walker, ExtractFor::Copy));
    EXPECT_EQ(ui.fileMaximum, 3);
    EXPECT_EQ(ui.fileValues, (QList<int>{1, 2, 3}));      // the 10 bytes past 3 MiB make no step
    EXPECT_EQ(ui.totalValues, (QList<int>{5, 6, 7, 8}));  // base 5, then base + step
    EXPECT_EQ(r.copy.copiedBytes, 5 * 1048576 + size);
    EXPECT_EQ(written(QStringLiteral("p.bin")), disk.mid(16 * 512, int(size)));
}

} // namespace

namespace {

TEST_F(Extract, DataInAnExtensionRecordIsCopiedOrListedUnderTheBaseRecord)
{
    RecordBuilder rb = recordZero();
    rb.resident(0x18, QByteArray("extension data"));
    TempDisk img(diskWith(rb, 8));
    TestEngine e({img.path()});
    e.r.session.hDevice = e.r.platform.openDisk(0);
    e.r.mftRuns = {MftRun{kRecordSector, 1}};

    // Listing: a file row with the size and the base record's number.
    Node folder = e.r.model->appendRow(NodeRow(QStringLiteral("folder")));
    appendDataRecordRow(e.r, folder, 0, QStringLiteral("listed.txt"), 77);
    ASSERT_EQ(folder->rowCount(), 1);
    EXPECT_EQ(folder->child(0, 0)->text(), QStringLiteral("listed.txt"));
    EXPECT_TRUE(folder->child(0, 0)->isCheckable());
    EXPECT_EQ(folder->child(0, 1)->text(), QStringLiteral("14B"));
    EXPECT_EQ(folder->child(0, 6)->text(), QStringLiteral("77"));

    // Copy: the data is written under the base record's name.
    handleDataRecord(e.r, 0, 0, 1, dest(), QStringLiteral("copied.txt"));
    EXPECT_EQ(written(QStringLiteral("copied.txt")), QByteArray("extension data"));
    EXPECT_EQ(folder->rowCount(), 1);
    EXPECT_EQ(e.r.copy.copiedFiles, 1);
}

} // namespace
