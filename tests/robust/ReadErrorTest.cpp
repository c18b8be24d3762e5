// Reads that fail: nothing read earlier is taken for the data asked for, and what could not be
// read is absent (partitions, records) rather than guessed.
#include "HostileVolume.h"
#include "MemoryPlatform.h"
#include "RobustSupport.h"

#include "session/RawReader.h"
#include "ntfs/MftRecord.h"
#include "partitions/PartitionTable.h"
#include "state/MftRecordReads.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct MemoryEngine {
    MemoryEngine() : r((ensureQtApp(), platform), ui) {}
    MemoryPlatform platform;
    RecordingUi ui;
    Recovery r;
};

void mbrEntry(QByteArray &disk, qint64 sectorOffset, int slot, uint8_t type, uint32_t first, uint32_t count)
{
    const qint64 e = sectorOffset + 446 + slot * 16;
    putU8(disk, e + 4, type);
    putU32(disk, e + 8, first);
    putU32(disk, e + 12, count);
    putU16(disk, sectorOffset + 510, 0xAA55);
}

// An MBR with one primary partition and an extended one holding a chain of three logicals.
QByteArray chainedDisk()
{
    QByteArray disk(512 * 4096, '\0');
    mbrEntry(disk, 0, 0, 0x07, 100, 50);
    mbrEntry(disk, 0, 1, 0x05, 1000, 3000);
    for (int i = 0; i < 3; ++i) {
        const qint64 ebr = (1000 + 500 * i) * 512;
        mbrEntry(disk, ebr, 0, 0x07, 10, 100);
        if (i < 2)
            mbrEntry(disk, ebr, 1, 0x05, 500 * (i + 1), 200);
    }
    return disk;
}

QList<uint64_t> startsOf(const PartitionTable &t)
{
    QList<uint64_t> starts;
    for (const PartitionEntry &p : t.partitions)
        starts << p.startSector;
    return starts;
}

} // namespace

// Every reader size: a failed read reports false and leaves zeros, never the previous contents.
TEST(ReadErrors, FailedReadsLeaveNoStaleBytes)
{
    struct Reader {
        bool (*read)(Recovery &, uint64_t, void *);
        size_t size;
    };
    const Reader readers[] = {{ReadDisk512, 512}, {ReadDisk1K, 1024}, {ReadDisk4K, 4096}, {ReadDisk16K, 16384}};
    MemoryEngine e;
    e.platform.addDisk(QByteArray(65536, '\x7e'));
    e.platform.failRange(32768, 512);
    ASSERT_TRUE(openDevice(e.r, 0));
    for (const Reader &rd : readers) {
        std::vector<uint8_t> buffer(rd.size, 0);
        ASSERT_TRUE(rd.read(e.r, 0, buffer.data())) << rd.size;
        ASSERT_EQ(buffer.front(), 0x7e);
        EXPECT_FALSE(rd.read(e.r, 32768, buffer.data())) << rd.size;
        EXPECT_EQ(std::vector<uint8_t>(rd.size, 0), buffer) << "unreadable " << rd.size;
        buffer.assign(rd.size, 0x11);
        EXPECT_FALSE(rd.read(e.r, 65536 - 256, buffer.data())) << "past the end " << rd.size;
        EXPECT_EQ(std::vector<uint8_t>(rd.size, 0), buffer) << "past the end " << rd.size;
    }
    closeDevice(e.r);
    std::vector<uint8_t> buffer(512, 0x22);
    EXPECT_FALSE(ReadDisk512(e.r, 0, buffer.data())) << "closed handle";
    EXPECT_EQ(std::vector<uint8_t>(512, 0), buffer);
}

// Partition tables: an unreadable sector 0 gives no table; an unreadable EBR ends its chain with
// the logicals before it, and nothing is made up from the bytes of the previous EBR.
TEST(ReadErrors, UnreadableTableSectorsLeaveTheirPartitionsOut)
{
    struct Case {
        const char *what;
        uint64_t failSector; // 0 = nothing fails
        bool readable;
        QList<uint64_t> starts;
    };
    const QList<Case> cases = {
        {"all readable", ~uint64_t(0), true, {100, 1010, 1510, 2010}},
        {"sector 0", 0, false, {}},
        {"first EBR", 1000, true, {100}},
        {"second EBR", 1500, true, {100, 1010}},
        {"last EBR", 2000, true, {100, 1010, 1510}},
    };
    for (const Case &c : cases) {
        MemoryEngine e;
        e.platform.addDisk(chainedDisk());
        if (c.failSector != ~uint64_t(0))
            e.platform.failRange(c.failSector * 512, 512);
        ASSERT_TRUE(openDevice(e.r, 0));
        const PartitionTable t = readPartitionTable(e.r, 0);
        EXPECT_EQ(t.readable, c.readable) << c.what;
        EXPECT_EQ(startsOf(t), c.starts) << c.what;
    }
}

// A GPT whose entry array cannot be read lists nothing.
TEST(ReadErrors, UnreadableGptArrayListsNothing)
{
    QByteArray disk(512 * 256, '\0');
    mbrEntry(disk, 0, 0, 0xEE, 1, 255);
    putU64(disk, 1024 + 32, 40);
    putU64(disk, 1024 + 40, 200);
    for (bool fail : {false, true}) {
        MemoryEngine e;
        e.platform.addDisk(disk);
        if (fail)
            e.platform.failRange(1024 + 8192, 512);
        ASSERT_TRUE(openDevice(e.r, 0));
        const PartitionTable t = readPartitionTable(e.r, 0);
        EXPECT_EQ(t.partitions.size(), fail ? 0 : 1);
    }
}

// An MFT record that cannot be read is absent, even when the same buffer held a sound record.
TEST(ReadErrors, UnreadableMftRecordIsAbsent)
{
    QByteArray disk(512 * 64, '\0');
    for (uint32_t n = 0; n < 4; ++n) {
        const qint64 at = 512 * (16 + 2 * n);
        disk.replace(int(at), 4, "FILE");
        putU16(disk, at + 4, 0x30);
        putU16(disk, at + 6, 3);
        putU16(disk, at + 0x14, 0x38); // first attribute, after the update sequence array
        putU16(disk, at + 0x30, 0x0101);
        putU16(disk, at + 0x1FE, 0x0101);
        putU16(disk, at + 0x3FE, 0x0101);
        putU32(disk, at + 0x2C, n);
    }
    MemoryEngine e;
    e.platform.addDisk(disk);
    e.platform.failRange(512 * (16 + 2 * 2) + 512, 512); // second sector of record 2
    ASSERT_TRUE(openDevice(e.r, 0));
    e.r.mftRuns = {MftRun{16, 4}};
    MftRecordImage image;
    EXPECT_TRUE(readMftRecord(e.r, 1, image));
    EXPECT_FALSE(readMftRecord(e.r, 2, image));
    EXPECT_TRUE(readMftRecord(e.r, 3, image));
    EXPECT_FALSE(readMftRecord(e.r, 4, image)) << "beyond the runs";
}

// A file whose third cluster cannot be read: the copy has the file's full size, zeros in place of
// that cluster and the true bytes around it, and the end of the copy tells about the block.
TEST(ReadErrors, UnreadableDataBlockBecomesZerosAndIsReported)
{
    QByteArray data(5 * 4096 + 100, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char('a' + (i / 4096) % 26);
    const uint64_t lcn = 1000;
    TempDisk disk(hostileDisk({{64, false, true, QStringLiteral("data.bin"), 5, data, {}, lcn}},
                              {{64, QStringLiteral("data.bin")}}));
    QTemporaryDir dest;
    RobustEngine e({disk.path()});
    const uint64_t third = (kHostilePartitionStart + (lcn + 2) * 8) * 512;
    e.platform.failRange(third, 4096);
    const OperationsReport report = runEveryOperation(e, dest.path(), false);
    ASSERT_FALSE(report.copyFolders.isEmpty());
    const QStringList files = filesBelow(report.copyFolders.first());
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(QLatin1Char(' ')));
    QFile out(report.copyFolders.first() + QLatin1Char('/') + files.first());
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray copied = out.readAll();
    QByteArray expected = data;
    expected.replace(2 * 4096, 4096, QByteArray(4096, '\0'));
    EXPECT_EQ(copied.size(), data.size());
    EXPECT_TRUE(copied == expected) << "the unreadable cluster must be zeros, the others intact";
    EXPECT_EQ(e.r.copy.unreadableBytes, 4096u);
    EXPECT_TRUE(e.ui.copySummary.contains(QStringLiteral("无法读取"))) << qPrintable(e.ui.copySummary);
}
