// The two passes of the lost-partition search on sparse images with synthetic volumes.
#include "LostDisk.h"

#include "session/RawReader.h"
#include "lost/LostPartitionSearch.h"
#include "lost/LostPartitionSearchReader.h"
#include "lost/RecoveredPartitions.h"
#include "tree/TreeModel.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {
constexpr uint64_t kCylinder = 16065;

struct Outcome {
    std::vector<uint64_t> starts;
    std::vector<int64_t> clusterSizes;
    std::vector<uint64_t> firstMftSectors;
    QStringList statusTexts;
    QStringList scanTexts;
    int processEvents = 0;
};

enum class Passes { FreeSpace, WholeDisk, Both };

Outcome runSearch(const QString &image, Passes passes, uint32_t blockSectors,
                  const std::function<void(Recovery &)> &prepare = {})
{
    const uint32_t saved = BatchedSectorReader::blockSectorsSetting();
    BatchedSectorReader::blockSectorsSetting() = blockSectors;
    LostEngine e(image);
    if (prepare)
        prepare(e.r);
    if (passes != Passes::WholeDisk)
        searchFreeSpace(e.r, 0);
    if (passes != Passes::FreeSpace)
        searchWholeDisk(e.r, 0);
    BatchedSectorReader::blockSectorsSetting() = saved;
    Outcome o;
    o.starts = foundStarts(e.r);
    for (const VolumeRunSet &set : e.r.volumeRunSets) {
        o.clusterSizes.push_back(set.sectorsPerCluster);
        o.firstMftSectors.push_back(set.runs.isEmpty() ? 0 : set.runs.first().startSector);
    }
    o.statusTexts = e.ui.statusTexts;
    o.scanTexts = e.ui.scanTexts;
    o.processEvents = e.ui.processEventsCalls;
    return o;
}

struct Scenario {
    const char *name;
    uint64_t cylinders;
    uint64_t extraSectors; // readable sectors past the geometric end
    std::function<void(SparseImage &, uint64_t diskSectors)> build;
    Passes passes;
    std::vector<uint64_t> starts;
    std::vector<int64_t> clusterSizes;
    std::vector<uint64_t> firstMftSectors;
};

// A volume with its $MFT at start + 8 x mftCluster (16 clusters of $MFT).
void putVolumeMft(SparseImage &image, uint64_t start, int64_t mftCluster, uint64_t bitmapBytes = 1000)
{
    putMft(image, start + 8 * uint64_t(mftCluster), mftCluster, 16, 2, bitmapBytes);
}

std::vector<Scenario> scenarios()
{
    return {
        {"backup boot sector at the end of the gap, then the next volume below it",
         1000, 100,
         [](SparseImage &img, uint64_t D) {
             img.put(D, ntfsBootSector(8, D - 12000000, 4));
             putVolumeMft(img, 12000000, 4);
             img.put(11990000, ntfsBootSector(8, 1990000, 4));
             putVolumeMft(img, 10000000, 4);
         },
         Passes::FreeSpace, {12000000, 10000000}, {8, 8}, {12000032, 10000032}},
        {"wrong $MFT pointer: the quick search finds the $MFT below it",
         200, 100,
         [](SparseImage &img, uint64_t D) {
             img.put(D, ntfsBootSector(8, D - 1000000, 1500));
             putVolumeMft(img, 1000000, 1000);
         },
         Passes::Both, {1000000}, {8}, {1008000}},
        {"both boot sectors gone: found by records 0 and 5, the scan goes on past its $Bitmap size",
         1000, 0,
         [](SparseImage &img, uint64_t) {
             putVolumeMft(img, 100000, 20000, 10000);   // 640000 sectors: the next scan starts at 740000
             putVolumeMft(img, 1460000, 5000, 100000);  // 6400000 sectors: no gap left after it
         },
         Passes::Both, {100000, 1460000}, {8, 8}, {260000, 1500000}},
        {"found by its $MFT mirror",
         200, 0,
         [](SparseImage &img, uint64_t) {
             putMirror(img, 100080, 50000, 16, 10);
             putMft(img, 500000, 50000, 16, 10, 20000);
         },
         Passes::Both, {100000}, {8}, {500000}},
        {"backup boot sector in the partial cylinder, then step 3 below it",
         200, 5000,
         [](SparseImage &img, uint64_t D) {
             img.put(D + 1234, ntfsBootSector(8, D + 1234 - 2000000, 4));
             putVolumeMft(img, 2000000, 4);
             img.put(1995000, ntfsBootSector(16, 995000, 2));
             putMft(img, 1000032, 2, 16, 2, 1000); // 16 sectors per cluster, $MFT at cluster 2
         },
         Passes::WholeDisk, {2000000, 1000000}, {8, 16}, {2000032, 1000032}},
        {"primary boot sector gone, backup on a 1 MiB boundary far from everything else",
         1000, 0,
         [](SparseImage &img, uint64_t) {
             img.put(8388608 + 262143, ntfsBootSector(8, 262143, 4));
             putVolumeMft(img, 8388608, 4);
         },
         Passes::WholeDisk, {8388608}, {8}, {8388640}},
        {"primary boot sector on a cylinder boundary, a track in",
         1000, 0,
         [](SparseImage &img, uint64_t) {
             img.put(500 * 16065 + 63, ntfsBootSector(8, 100000, 4));
             putVolumeMft(img, 500 * 16065 + 63, 4);
         },
         Passes::WholeDisk, {500 * 16065 + 63}, {8}, {500 * 16065 + 63 + 32}},
    };
}

// A disk of 1000 cylinders whose listed volume leaves one gap, [0, 11000000): the gap's last
// sector is the backup boot sector of a volume starting low enough to end the free-space pass
// there; a volume for step 4 and its neighbourhood, and one for the boundary probe.
std::unique_ptr<SparseImage> searchDisk()
{
    const uint64_t D = 1000 * kCylinder;
    auto image = std::make_unique<SparseImage>(D + 100);
    image->put(11000000, ntfsBootSector(8, 1999999, 4));
    image->put(10999999, ntfsBootSector(8, 599999, 4));
    putVolumeMft(*image, 10400000, 4);
    putMft(*image, lost_search::kSmallestGap + 9999 * 300, 16, 16, 2, 1000);
    image->put(8388608 + 262143, ntfsBootSector(8, 262143, 4));
    putVolumeMft(*image, 8388608, 4);
    return image;
}

// The listed volume of searchDisk().
void listPartition(Recovery &r)
{
    PartitionEntry listed;
    listed.disk = 0;
    listed.startSector = 11000000;
    listed.sectorCount = 2000000;
    r.session.partitions.append(listed);
}

// Records the whole search's progress.
class OverallUi : public RecordingUi {
public:
    void overall(int permille, int64_t) override { permilles.push_back(permille); }
    std::vector<int> permilles;
};
} // namespace

// Each scenario runs with 1 MiB reads and with 61-sector reads: the same volumes, texts and
// event counts either way.
TEST(LostPasses, FindVolumesAtTheirStartsWhateverTheReadSize)
{
    for (const Scenario &s : scenarios()) {
        const uint64_t D = s.cylinders * kCylinder;
        SparseImage image(D + s.extraSectors);
        s.build(image, D);
        const Outcome o = runSearch(image.path(), s.passes, BatchedSectorReader::kDefaultBlockSectors);
        EXPECT_EQ(o.starts, s.starts) << s.name;
        EXPECT_EQ(o.clusterSizes, s.clusterSizes) << s.name;
        EXPECT_EQ(o.firstMftSectors, s.firstMftSectors) << s.name;
        const Outcome small = runSearch(image.path(), s.passes, 61);
        EXPECT_EQ(small.starts, o.starts) << s.name;
        EXPECT_EQ(small.firstMftSectors, o.firstMftSectors) << s.name;
        EXPECT_EQ(small.statusTexts, o.statusTexts) << s.name;
        EXPECT_EQ(small.scanTexts, o.scanTexts) << s.name;
        EXPECT_EQ(small.processEvents, o.processEvents) << s.name;
    }
}

TEST(LostPasses, ShowsStepTextsAndFoundCount)
{
    const Scenario s = scenarios()[1];
    const uint64_t D = s.cylinders * kCylinder;
    SparseImage image(D + s.extraSectors);
    s.build(image, D);
    const Outcome o = runSearch(image.path(), Passes::Both, BatchedSectorReader::kDefaultBlockSectors);
    EXPECT_TRUE(o.statusTexts.contains(QStringLiteral("已找到的分区数:1,正在寻找下个分区请稍等...")));
    EXPECT_TRUE(o.scanTexts.contains(QStringLiteral("正在快速寻找分区信息1")));
    EXPECT_TRUE(o.statusTexts.contains(QStringLiteral("从硬盘空闲空间寻找丢失分区完毕")));
    for (int step : {1, 3, 4})
        EXPECT_TRUE(o.statusTexts.contains(QStringLiteral("扫描硬盘共4步：正在执行第%1步").arg(step))) << step;
}

// Boot sectors whose total exceeds their own position, in every place a pass looks at them,
// each pointing (after the would-be wrap below sector 0) at a sound record 0 near the start.
TEST(LostPasses, NoCandidateLeadsBeforeSectorZero)
{
    const uint64_t D = 1000 * kCylinder;
    SparseImage image(D + 5000);
    image.put(800, mftRecord(0, 200, 16)); // decoy record 0 whose start would lie before sector 0
    image.put(5, mftRecord(1000, 0, 1));   // a record numbered far past its position
    const uint64_t mft = lost_search::kSmallestGap + 9999 * 100; // a step-4 probe position
    const uint64_t start = mft - 8 * 16;
    putMft(image, mft, 16, 16, 2, 1000);
    auto wrapsTo800 = [](uint64_t s) { return ntfsBootSector(8, s + 800, 200); };
    image.put(D - 10, wrapsTo800(D - 10));       // free-space window
    image.put(D - 20, ntfsBootSector(8, D - 20, 1000)); // start 0, $MFT pointer wrong: quick search down to 0
    image.put(D + 3, wrapsTo800(D + 3));         // step 1
    image.put(start - 500, wrapsTo800(start - 500)); // neighbourhood, backward
    image.put(D - 30, ntfsBootSector(8, D - 30 - 100000, 4)); // a sound volume ends the window
    putVolumeMft(image, 100000, 4);
    LostEngine e(image.path());
    searchFreeSpace(e.r, 0);
    searchWholeDisk(e.r, 0);
    EXPECT_EQ(foundStarts(e.r), (std::vector<uint64_t>{100000, start}));
    EXPECT_LT(e.platform.highestOffset, (D + 5000 + 20000) * 512) << "a read wrapped below sector 0";
}

TEST(LostPasses, StrideProbeIntoAListedVolumeIsRejected)
{
    const uint64_t D = 1000 * kCylinder;
    SparseImage image(D);
    const uint64_t mft = lost_search::kSmallestGap + 9999 * 100;
    const uint64_t start = mft - 8 * 16;
    putMft(image, mft, 16, 16, 2, 1000);
    const Outcome unlisted = runSearch(image.path(), Passes::WholeDisk, BatchedSectorReader::kDefaultBlockSectors);
    EXPECT_EQ(unlisted.starts, std::vector<uint64_t>{start});

    const Outcome listed = runSearch(image.path(), Passes::WholeDisk, BatchedSectorReader::kDefaultBlockSectors,
                                     [&](Recovery &r) {
                                         PartitionEntry p;
                                         p.startSector = start;
                                         p.sectorCount = 64000;
                                         r.knownPartitions.append(p);
                                     });
    EXPECT_TRUE(listed.starts.empty());
}

// A stop asked at any pause of the search, in whichever pass or step it falls, ends the search
// there: at most a handful of reads follow, and what was found before stays.
TEST(LostPasses, StopEndsTheSearchWhereverItFalls)
{
    const std::unique_ptr<SparseImage> disk = searchDisk();
    const SparseImage &image = *disk;

    int pauses = 0;
    std::vector<uint64_t> everything;
    {
        LostEngine e(image.path());
        listPartition(e.r);
        searchFreeSpace(e.r, 0);
        searchWholeDisk(e.r, 0);
        pauses = e.ui.processEventsCalls;
        everything = foundStarts(e.r);
    }
    ASSERT_EQ(everything.size(), 3u);
    ASSERT_GT(pauses, 100);
    for (int stopAt = 1; stopAt < pauses; stopAt += 3) {
        SCOPED_TRACE(stopAt);
        LostEngine e(image.path());
        listPartition(e.r);
        uint64_t readsAtStop = 0;
        std::vector<uint64_t> foundAtStop;
        e.ui.onProcessEvents = [&] {
            if (e.ui.processEventsCalls == stopAt) {
                e.ui.cancelAnswer = true;
                readsAtStop = e.platform.readCalls;
                foundAtStop = foundStarts(e.r);
            }
        };
        searchFreeSpace(e.r, 0);
        searchWholeDisk(e.r, 0);
        EXPECT_LE(e.platform.readCalls - readsAtStop, 4u);
        EXPECT_EQ(foundStarts(e.r), foundAtStop);
        EXPECT_LE(e.ui.processEventsCalls, stopAt + 1);
    }
}

// A 2 TiB disk (a sparse file) whose one listed volume leaves no gap for the free-space pass,
// with a lost volume 1 TiB in whose only sound boot sector is its backup on a 16 MiB boundary:
// it is found with about as many reads as the stride probes alone make, not with one read per
// 1 MiB boundary.
TEST(LostPasses, MultiTerabyteDiskStaysWithinTheReadBudget)
{
    const uint64_t cylinders = (uint64_t(2) << 40) / 512 / kCylinder;
    const uint64_t D = cylinders * kCylinder;
    SparseImage image(D + 5000);
    image.put(2048, ntfsBootSector(8, D - 4096, 4));
    const uint64_t far = uint64_t(1) << 31; // a multiple of 16 MiB
    image.put(far + 262143, ntfsBootSector(8, 262143, 4));
    putVolumeMft(image, far, 4);

    LostEngine e(image.path());
    PartitionEntry listed;
    listed.disk = 0;
    listed.startSector = 2048;
    listed.sectorCount = D - 4096;
    e.r.session.partitions.append(listed);
    searchFreeSpace(e.r, 0);
    searchWholeDisk(e.r, 0);
    EXPECT_EQ(foundStarts(e.r), std::vector<uint64_t>{far});
    const uint64_t strideProbes = (D - lost_search::kSmallestGap) / 9999;
    EXPECT_LT(e.platform.readCalls, strideProbes * 3 / 2) << "stride probes alone: " << strideProbes;
}

// The whole search's progress never goes back; a complete search ends at 1000 thousandths, a
// stopped one where its end text says it stopped.
TEST(LostPasses, WholeSearchProgressEndsWhereTheSearchEnded)
{
    const std::unique_ptr<SparseImage> image = searchDisk();
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "complete");
        ensureQtApp();
        ReadLogPlatform platform(QStringList{image->path()});
        OverallUi ui;
        Recovery r(platform, ui);
        ASSERT_TRUE(openDevice(r, 0));
        resetTree(r);
        listPartition(r);
        if (stop)
            ui.onProcessEvents = [&] { ui.cancelAnswer = ui.processEventsCalls >= 185; }; // in the boundary probe
        assembleRecoveredPartitions(r, 0);
        ASSERT_GE(ui.permilles.size(), 2u);
        EXPECT_TRUE(std::is_sorted(ui.permilles.begin(), ui.permilles.end()));
        const int last = ui.permilles.back();
        if (!stop) {
            EXPECT_EQ(last, 1000);
            continue;
        }
        EXPECT_LT(last, 1000);
        EXPECT_GT(last, 0);
        const QString shown = QStringLiteral("已搜索约%1%").arg(QString::number(last / 10.0, 'f', 1));
        EXPECT_TRUE(ui.statusTexts.last().contains(shown)) << ui.statusTexts.last().toStdString();
    }
}
