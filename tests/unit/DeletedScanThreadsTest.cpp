// The deleted-file scan decodes records on several threads and stores them in record order: on a
// $MFT of many blocks (records whose number is stored again further on, attribute lists, a bad
// sector, a stale number) every entry, row, progress position and log line is the same for one
// thread and for many.
#include "DeletedMftBuilder.h"
#include "MemoryPlatform.h"
#include "NtfsBuilder.h"
#include "TestSupport.h"
#include "deleted/DeletedScan.h"
#include "session/RawReader.h"
#include "tree/TreeModel.h"

#include "tree/NodeModel.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr uint64_t kMftSector = 64;
constexpr int kRecords = 12000; // about 24 blocks of 512 records
constexpr int kSecondRun = 7000;
// Where blocks of 512 records begin (each run is read from its start).
const int kBlockStarts[] = {512, 1024, 1536, 2048, 2560, 3072, 3584, 4096, 4608, 5120, 5632, 6144, 6656,
                            7512, 8024, 8536, 9048, 9560, 10072, 10584, 11096, 11608};

// Folders of deleted files spread over the whole $MFT, a few live files among them.
QList<SyntheticRecord> manyRecords()
{
    QList<SyntheticRecord> records;
    uint32_t folder = 5;
    for (uint32_t n = 40; n < kRecords; ++n) {
        if (n % 97 == 0) {
            records << syntheticRecord(n, n % 2 ? 2 : 3, 5, QStringLiteral("dir%1").arg(n));
            folder = n;
        } else if (n % 5 != 1) {
            records << syntheticRecord(n, n % 7 ? 0 : 1, n % 11 ? folder : 4500, QStringLiteral("f%1.txt").arg(n),
                                       n % 500);
        }
    }
    return records;
}

// Record `base`, deleted, whose name and data lie in extension records `base + 1` and `base + 2`;
// the list also names record `base + 3`, a record of another file (logged as unusable).
QList<QPair<int, QByteArray>> listedFile(uint32_t base, const QString &name)
{
    using namespace ntfsb;
    RecordBuilder record(base, 0);
    record.standardInformation();
    record.resident(0x20, attributeListValue({{0x10, base}, {0x30, base + 1}, {0x80, base + 2}, {0x80, base + 3}}));
    FileNameSpec fn;
    fn.parent = 5;
    fn.name = name;
    RecordBuilder nameRecord(base + 1, 0);
    nameRecord.fileName(fn);
    RecordBuilder dataRecord(base + 2, 0);
    dataRecord.nonResident(0x80, runList({{3, 0x20}}), 4321);
    auto extension = [base](const RecordBuilder &b) {
        QByteArray bytes = b.onDisk();
        put64(bytes, 0x20, base | (uint64_t(1) << 48));
        return bytes;
    };
    return {{int(base), record.onDisk()},
            {int(base + 1), extension(nameRecord)},
            {int(base + 2), extension(dataRecord)},
            {int(base + 3), buildMftRecord(syntheticRecord(base + 3, 1, 5, QStringLiteral("other.txt")))}};
}

struct ThreadedScan {
    MemoryPlatform platform;
    RecordingUi ui;
    Recovery r{(ensureQtApp(), platform), ui};
    QList<int> positions; // the progress bar at each event break

    explicit ThreadedScan(int threads)
    {
        QByteArray region = buildMftRegion(systemRecords() + manyRecords(), kRecords);
        QList<QPair<int, QByteArray>> raw = listedFile(600, QStringLiteral("listed-a.bin")) +
                                            listedFile(6990, QStringLiteral("listed-b.bin"));
        // A record stored again further on: the later one wins, in another block (and run).
        SyntheticRecord early = syntheticRecord(11000, 0, 5, QStringLiteral("early.txt"), 1);
        SyntheticRecord later = syntheticRecord(60, 2, 5, QStringLiteral("later-dir"));
        SyntheticRecord stale = syntheticRecord(90000, 0, 5, QStringLiteral("stale.txt"));
        raw << qMakePair(100, buildMftRecord(early)) << qMakePair(10000, buildMftRecord(later))
            << qMakePair(3000, buildMftRecord(stale));
        // On both sides of every block boundary a copy of an earlier record: the one after the
        // boundary wins.
        for (int b : kBlockStarts) {
            const uint32_t target = uint32_t(b - 300);
            raw << qMakePair(b - 1, buildMftRecord(syntheticRecord(target, 0, 5, QStringLiteral("before-%1").arg(b))))
                << qMakePair(b, buildMftRecord(syntheticRecord(target, 0, 5, QStringLiteral("after-%1").arg(b))));
        }
        for (const auto &record : raw)
            region.replace(record.first * 1024, 1024, record.second);
        // Two runs far apart, as a grown $MFT has them.
        const uint64_t second = kMftSector + uint64_t(kRecords) * 2 + 4000;
        QByteArray disk(int(second * 512) + (kRecords - kSecondRun) * 1024 + 4096, '\0');
        disk.replace(int(kMftSector * 512), kSecondRun * 1024, region.left(kSecondRun * 1024));
        disk.replace(int(second * 512), (kRecords - kSecondRun) * 1024, region.mid(kSecondRun * 1024));
        platform.addDisk(disk);
        platform.failRange(kMftSector * 512 + 2100 * 1024 + 700, 4); // record 2100 cannot be read
        r.mftRuns = {MftRun{kMftSector, kSecondRun}, MftRun{second, kRecords - kSecondRun}};
        ui.onProcessEvents = [this] { positions << ui.progress; };
        if (!openDevice(r, 0))
            return;
        resetTree(r);
        scanDeletedFiles(r, 0, kMftSector, 8, threads);
    }
};

void collectRows(Node item, const QString &path, QStringList &out)
{
    for (int row = 0; row < item->rowCount(); ++row) {
        Node child = item->child(row, 0);
        const QString childPath = path + QLatin1Char('/') + child->text();
        auto text = [&](int column) { Node c = item->child(row, column); return c ? c->text() : QString(); };
        out << childPath + QLatin1Char('|') + text(colSize) + QLatin1Char('|') + text(colRecord) + QLatin1Char('|') +
                   text(colCreated) + QLatin1Char('|') + text(colLastAccess);
        collectRows(child, childPath, out);
    }
}

QStringList rowsOf(Recovery &r)
{
    QStringList out;
    for (int row = 0; row < r.model->rowCount(); ++row)
        collectRows(r.model->item(row, 0), r.model->item(row, 0)->text(), out);
    return out;
}

QStringList entriesOf(const Recovery &r)
{
    QStringList out;
    for (int n = 0; n < r.mftRecords.size(); ++n) {
        const MftRecordInfo &e = r.mftRecords[n];
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg(n).arg(e.flags).arg(e.parentRecord).arg(e.size).arg(r.mftRecords.name(n)).arg(e.created).arg(e.accessed);
    }
    return out;
}

// "" when equal, else the first line that differs (readable where a whole list would not be).
std::string firstDifference(const QStringList &a, const QStringList &b)
{
    for (int i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return QStringLiteral("line %1: \"%2\" / \"%3\"").arg(i).arg(a.value(i), b.value(i)).toStdString();
    return {};
}

QStringList numbers(const QList<int> &values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out;
}

} // namespace

TEST(DeletedScanThreads, ManyThreadsGiveWhatOneGives)
{
    ThreadedScan one(1);
    ASSERT_EQ(one.r.mftRecords.size(), kRecords);
    // The fixture shows what it is meant to: the later copy of record 60 won, the earlier copy
    // of 11000 lost, the listed files took their names, the unreadable and stale records nothing.
    EXPECT_EQ(one.r.mftRecords.name(60), QStringLiteral("later-dir"));
    EXPECT_EQ(one.r.mftRecords.name(11000), QStringLiteral("f11000.txt"));
    EXPECT_EQ(one.r.mftRecords.name(600), QStringLiteral("listed-a.bin"));
    EXPECT_EQ(one.r.mftRecords[6990].size, 4321);
    EXPECT_EQ(one.r.mftRecords[2100].flags, -1);
    for (int b : kBlockStarts)
        EXPECT_EQ(one.r.mftRecords.name(b - 300), QStringLiteral("after-%1").arg(b));
    EXPECT_EQ(one.ui.debug.filter(QStringLiteral("a record of another file")).size(), 2);
    const QStringList rows = rowsOf(one.r);
    EXPECT_GT(rows.size(), 7000);

    for (int threads : {2, 5}) {
        SCOPED_TRACE(threads);
        ThreadedScan many(threads);
        EXPECT_EQ(firstDifference(entriesOf(many.r), entriesOf(one.r)), "");
        EXPECT_EQ(firstDifference(rowsOf(many.r), rows), "");
        EXPECT_EQ(firstDifference(numbers(many.positions), numbers(one.positions)), "");
        EXPECT_EQ(firstDifference(many.ui.debug, one.ui.debug), "");
        EXPECT_EQ(firstDifference(many.ui.statusTexts + many.ui.scanTexts, one.ui.statusTexts + one.ui.scanTexts), "");
    }
}
