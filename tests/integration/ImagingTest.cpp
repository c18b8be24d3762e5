// Imaging a failing disk (ntfs-tree.img in memory with bad areas): metadata first, every readable
// byte rescued exactly, what failed known in the map; stopped at any pass and started again it
// ends with the same image and map as one run; a read that hangs only costs its time limit.
// Retry passes over bad sectors: a sector that reads after some failures is rescued by enough
// passes and not by fewer, passes alternate direction, and a stop in one goes on exactly.
#include "ImagingSupport.h"
#include "MemoryPlatform.h"
#include "TestSupport.h"

#include "session/DiskList.h"
#include "imaging/ImagingSetup.h"
#include "platform/images/RescueMap.h"
#include "state/Recovery.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>
#include <sys/stat.h>

namespace {

constexpr uint64_t kVolume = 2048 * 512;         // the NTFS volume's first byte
constexpr uint64_t kMftStart = kVolume + 4 * 4096; // $MFT at cluster 4, 1628 records of 1 KiB
constexpr uint64_t kMftBytes = 1628 * 1024;

uint64_t clusterByte(uint64_t lcn) { return kVolume + lcn * 4096; }

struct Range {
    uint64_t offset, length;
};

// Bad areas outside the metadata: two clusters of fragmented.bin, a large area not aligned to
// any block, and two single bad sectors with good ones between them.
const Range kBadAreas[] = {
    {clusterByte(21028), 8192},
    {50 * 1024 * 1024 + 3 * 512, 600 * 1024},
    {60 * 1024 * 1024 + 10 * 512, 512},
    {60 * 1024 * 1024 + 14 * 512, 512},
};

bool insideBad(uint64_t at)
{
    for (const Range &r : kBadAreas)
        if (at >= r.offset && at < r.offset + r.length)
            return true;
    return false;
}

struct Fixture : ::testing::Test {
    static void SetUpTestSuite()
    {
        ensureQtApp();
        if (!QFileInfo::exists(fixturePath(QStringLiteral("ntfs-tree.img"))))
            return;
        disk = new FailingFixtureDisk(QStringLiteral("ntfs-tree.img"));
        for (const Range &r : kBadAreas)
            disk->platform.failRange(r.offset, r.length);
        reference = new QTemporaryDir;
        referenceImage = reference->filePath(QStringLiteral("one-run.img"));
        ImagingJob job = disk->job(referenceImage);
        job.progress = [](const ImagingStatus &s) {
            ++readsByPass[s.pass];
            return true;
        };
        referenceResult = runImaging(job);
    }
    static void TearDownTestSuite()
    {
        delete disk;
        delete reference;
        disk = nullptr;
        reference = nullptr;
    }
    void SetUp() override
    {
        if (!disk)
            GTEST_SKIP() << "fixture ntfs-tree.img missing";
    }

    static FailingFixtureDisk *disk;
    static QTemporaryDir *reference;
    static QString referenceImage;
    static ImagingResult referenceResult;
    static std::map<ImagingPass, int> readsByPass;
};
FailingFixtureDisk *Fixture::disk = nullptr;
QTemporaryDir *Fixture::reference = nullptr;
QString Fixture::referenceImage;
ImagingResult Fixture::referenceResult;
std::map<ImagingPass, int> Fixture::readsByPass;

RescueMap mapOf(const QString &image)
{
    RescueMap map;
    QString error;
    EXPECT_TRUE(loadRescueMap(image + QStringLiteral(".map"), 0, map, error)) << error.toStdString();
    return map;
}

} // namespace

TEST_F(Fixture, EveryReadableByteIsRescuedAndOnlyTheBadSectorsAreMissing)
{
    ASSERT_EQ(referenceResult.outcome, ImagingResult::Outcome::Finished) << referenceResult.error.toStdString();
    const RescueMap map = mapOf(referenceImage);
    uint64_t badBytes = 0;
    for (const Range &r : kBadAreas)
        badBytes += r.length;
    EXPECT_EQ(referenceResult.unreadable(), badBytes);
    EXPECT_EQ(map.bytesWith(rescue::kFinished), uint64_t(disk->bytes.size()) - badBytes);
    EXPECT_EQ(map.bytesWith(rescue::kNotTried), 0u);
    EXPECT_EQ(map.bytesWith(rescue::kNotTrimmed), 0u);

    const QByteArray image = readWholeFile(referenceImage);
    ASSERT_EQ(image.size(), disk->bytes.size());
    for (uint64_t at = 0; at < uint64_t(image.size()); at += 512) {
        const bool finished = map.statusAt(at) == rescue::kFinished;
        ASSERT_EQ(finished, !insideBad(at)) << "sector at byte " << at;
        if (finished)
            ASSERT_EQ(image.mid(int(at), 512), disk->bytes.mid(int(at), 512)) << "sector at byte " << at;
        else
            ASSERT_EQ(image.mid(int(at), 512), QByteArray(512, '\0')) << "an unread sector holds bytes";
    }
    // The bad areas cost the scraping budget and a few failing reads each, not one per sector.
    EXPECT_LT(referenceResult.status.failedReads, uint64_t(ImagingSettings().scrapeFailures) + 20 * std::size(kBadAreas));
    // Every pass had work on this disk (no retry passes were asked for).
    EXPECT_EQ(readsByPass[ImagingPass::Retry], 0);
    for (int p = int(ImagingPass::Metadata); p < int(ImagingPass::Retry); ++p)
        EXPECT_GT(readsByPass[ImagingPass(p)], 0) << imagingPassName(ImagingPass(p)).toStdString();
}

TEST_F(Fixture, TheMetadataPassRescuesTablesBootSectorsMftAndFolderIndexesFirst)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("partial.img"));
    ImagingJob job = disk->job(image);
    job.progress = [](const ImagingStatus &s) { return s.pass == ImagingPass::Metadata; };
    ASSERT_EQ(runImaging(job).outcome, ImagingResult::Outcome::Stopped);
    const RescueMap map = mapOf(image);
    const struct {
        const char *what;
        uint64_t offset, length;
    } kMetadata[] = {
        {"partition table", 0, 512},
        {"boot sector", kVolume, 512},
        {"backup boot sector", kVolume + 262143 * 512, 512},
        {"$MFT", kMftStart, kMftBytes},
        {"$MFTMirr", kVolume + 16383ull * 4096, 4096},
    };
    for (const auto &m : kMetadata)
        EXPECT_TRUE(map.all(m.offset, m.length, rescue::kFinished)) << m.what;
    // big/ holds 1500 entries in an index allocation of its own: 188 clusters somewhere past the $MFT.
    const uint64_t finished = map.bytesWith(rescue::kFinished);
    EXPECT_GE(finished, kMftBytes + 188 * 4096);
    EXPECT_LT(finished, uint64_t(disk->bytes.size()) / 10) << "the metadata pass read far more than metadata";
    // File data is not read yet.
    EXPECT_EQ(map.statusAt(clusterByte(29244)), rescue::kNotTried);
}

TEST_F(Fixture, StoppedInAnyPassAndStartedAgainEndsLikeOneRun)
{
    const QByteArray oneRunImage = readWholeFile(referenceImage);
    const QByteArray oneRunMap = readWholeFile(referenceImage + QStringLiteral(".map"));
    const auto check = [&](const QString &image, const char *how) {
        EXPECT_EQ(readWholeFile(image + QStringLiteral(".map")), oneRunMap) << how;
        EXPECT_TRUE(readWholeFile(image) == oneRunImage) << how;
    };
    QTemporaryDir dir;
    for (int p = int(ImagingPass::Metadata); p < int(ImagingPass::Retry); ++p) {
        const auto pass = ImagingPass(p);
        const QString image = dir.filePath(QStringLiteral("pass%1.img").arg(p));
        int inPass = 0, runs = 0;
        const uint64_t readsBefore = disk->platform.readCalls();
        // Stopped at the second read of the pass (the first when it has only one).
        const int stopAt = std::min(2, readsByPass[pass]);
        const ImagingResult last = imageWithStops(
            disk->job(image), [&](const ImagingStatus &s) { return s.pass == pass && ++inPass == stopAt; }, runs);
        EXPECT_EQ(runs, 2) << imagingPassName(pass).toStdString();
        EXPECT_TRUE(last.resumed);
        // What the first run finished is never read from the disk again.
        EXPECT_EQ(disk->platform.readCalls() - readsBefore, referenceResult.status.reads);
        check(image, qPrintable(imagingPassName(pass)));
    }
    // Stopped again and again, every 61 reads.
    const QString image = dir.filePath(QStringLiteral("often.img"));
    int reads = 0, runs = 0;
    imageWithStops(disk->job(image), [&](const ImagingStatus &) { return ++reads % 61 == 0; }, runs);
    EXPECT_GT(runs, 20);
    check(image, "stopped every 61 reads");
}

TEST_F(Fixture, AGoOnAfterTheEndReadsNothingAndAnImageWithoutItsMapIsNotOverwritten)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("again.img"));
    QFile::copy(referenceImage, image);
    QFile::copy(referenceImage + QStringLiteral(".map"), image + QStringLiteral(".map"));
    const uint64_t before = disk->platform.readCalls();
    const ImagingResult again = runImaging(disk->job(image));
    EXPECT_EQ(again.outcome, ImagingResult::Outcome::Finished);
    EXPECT_EQ(again.status.reads, 0u);
    EXPECT_EQ(disk->platform.readCalls(), before);
    EXPECT_EQ(again.status.rescued, referenceResult.status.rescued);

    const QString lone = dir.filePath(QStringLiteral("lone.img"));
    QFile::copy(referenceImage, lone);
    const ImagingResult refused = runImaging(disk->job(lone));
    EXPECT_EQ(refused.outcome, ImagingResult::Outcome::Failed);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("not overwritten"))) << refused.error.toStdString();
    EXPECT_TRUE(readWholeFile(lone) == readWholeFile(referenceImage));
    EXPECT_FALSE(QFileInfo::exists(lone + QStringLiteral(".map")));
}

TEST_F(Fixture, ZeroSectorsAreHolesAndTheImageHasItsFullLength)
{
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(referenceImage).constData(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(disk->bytes.size()));
    // The 128 MiB volume holds a few MiB of files.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(disk->bytes.size()) / 4);
}

// Through the engine's time-limited read: a read of the bad area that hangs for 1.5 s counts as
// failed after the limit, and the run ends with every other byte rescued.
TEST(ImagingHangingRead, AHangingReadCountsAsFailedAndTheRunGoesOn)
{
    ensureQtApp();
    MemoryPlatform platform;
    QByteArray bytes(8 * 1024 * 1024, '\0');
    for (int i = 0; i < bytes.size(); i += 4096)
        bytes[i] = char(1 + i / 4096 % 200);
    platform.addDisk(bytes);
    platform.failRange(3 * 1024 * 1024, 4096);
    platform.setFailingReadDelay(1500);
    RecordingUi ui;
    Recovery r(platform, ui);
    refreshDiskList(r);
    const int diskRow = r.session.listLines.size() - 1;
    const ImagingTarget target = imagingTargetOfRow(r, diskRow);
    ASSERT_TRUE(target.error.isEmpty()) << target.error.toStdString();
    ASSERT_EQ(target.length, uint64_t(bytes.size()));
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("hang.img"));
    ImagingJob job = imagingJobFor(r, target, image, defaultMapPath(image));
    job.settings.scrapeFailures = 2;
    const ImagingResult result = runImaging(job);
    ASSERT_EQ(result.outcome, ImagingResult::Outcome::Finished) << result.error.toStdString();
    const RescueMap map = mapOf(image);
    EXPECT_NE(map.statusAt(3 * 1024 * 1024), rescue::kFinished);
    const QByteArray written = readWholeFile(image);
    for (const MapBlock &b : map.blocks()) {
        if (b.status == rescue::kFinished) {
            EXPECT_TRUE(written.mid(int(b.pos), int(b.size)) == bytes.mid(int(b.pos), int(b.size)));
        }
    }
    // Reads of good sectors made while the disk was still busy may count as failed too, but the
    // hang costs a bounded number of them.
    EXPECT_GE(result.status.rescued, uint64_t(bytes.size()) - 1024 * 1024);
    EXPECT_LT(result.status.failedReads, 40u);
}

namespace {

constexpr uint64_t kSmallDisk = 4 * 1024 * 1024;

// Sectors of distinct contents (no partition table, no zero sectors).
QByteArray patternDisk()
{
    QByteArray bytes(int(kSmallDisk), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(1 + (i / 512 * 7 + i % 251) % 250);
    return bytes;
}

// A read of the disk, remembered by offset.
ImagingJob recordingJob(FailingFixtureDisk &disk, const QString &image, std::vector<uint64_t> &reads)
{
    ImagingJob job = disk.job(image);
    job.read = [&disk, &reads](uint64_t offset, void *buffer, size_t length) {
        reads.push_back(offset);
        return disk.platform.readAt(disk.handle, offset, buffer, length);
    };
    return job;
}

// How often the passes before the retries read a lone bad sector at `at`.
uint64_t readsBeforeRetrying(const QByteArray &bytes, uint64_t at)
{
    FailingFixtureDisk disk(bytes);
    disk.platform.failRange(at, 512);
    QTemporaryDir dir;
    const ImagingResult result = runImaging(disk.job(dir.filePath(QStringLiteral("probe.img"))));
    EXPECT_EQ(result.unreadable(), 512u);
    return disk.platform.failedReads();
}

} // namespace

TEST(ImagingRetries, ASectorThatReadsAfterNFailuresIsRescuedByPassNPlusOneAndNotBefore)
{
    ensureQtApp();
    const QByteArray bytes = patternDisk();
    const uint64_t sector = 2 * 1024 * 1024 + 9 * 512;
    const uint64_t before = readsBeforeRetrying(bytes, sector);
    ASSERT_GE(before, 1u);
    const struct {
        int failuresInRetries, retries;
        bool rescued;
        int passesEnded;
    } kCases[] = {
        {1, 1, false, 1}, {1, 2, true, 2}, {1, 5, true, 2}, // no pass after the last bad sector read
        {3, 3, false, 3}, {3, 4, true, 4}, {2, 0, false, 0},
    };
    for (const auto &c : kCases) {
        const std::string what = std::to_string(c.failuresInRetries) + " failures, " + std::to_string(c.retries) + " retries";
        FailingFixtureDisk disk(bytes);
        disk.platform.failRangeTimes(sector, 512, int(before) + c.failuresInRetries);
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("retry.img"));
        ImagingJob job = disk.job(image);
        job.settings.retries = c.retries;
        const ImagingResult result = runImaging(job);
        ASSERT_EQ(result.outcome, ImagingResult::Outcome::Finished) << what;
        EXPECT_EQ(result.unreadable(), c.rescued ? 0u : 512u) << what;
        // Each pass read the sector once, and none read it after it was rescued.
        EXPECT_EQ(disk.platform.failedReads(), before + uint64_t(std::min(c.failuresInRetries, c.retries))) << what;
        const RescueMap map = mapOf(image);
        EXPECT_EQ(map.statusAt(sector), c.rescued ? rescue::kFinished : rescue::kBad) << what;
        EXPECT_EQ(map.retryPasses, c.passesEnded) << what;
        EXPECT_EQ(result.status.retryPassesEnded, c.passesEnded) << what;
        EXPECT_TRUE(readWholeFile(image).mid(int(sector), 512) ==
                    (c.rescued ? bytes.mid(int(sector), 512) : QByteArray(512, '\0')))
            << what;
    }
}

// Two sectors that never read: a finished image given retry passes later reads only them, pass 1
// forwards and pass 2 backwards; the same command again reads nothing; one more pass goes forwards.
TEST(ImagingRetries, PassesAlternateDirectionAndAFinishedImageGetsOnlyTheMissingOnes)
{
    ensureQtApp();
    const uint64_t a = 1024 * 1024 + 7 * 512, b = 3 * 1024 * 1024 + 100 * 512;
    FailingFixtureDisk disk(patternDisk());
    disk.platform.failRange(a, 512);
    disk.platform.failRange(b, 512);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("later.img"));
    std::vector<uint64_t> reads;
    ImagingJob job = recordingJob(disk, image, reads);
    ASSERT_EQ(runImaging(job).unreadable(), 1024u);
    const struct {
        int retries;
        std::vector<uint64_t> reads;
    } kRuns[] = {
        {2, {a, b, b, a}},
        {2, {}},
        {3, {a, b}},
        {1, {}},
    };
    for (const auto &run : kRuns) {
        reads.clear();
        job.settings.retries = run.retries;
        const ImagingResult result = runImaging(job);
        EXPECT_EQ(result.outcome, ImagingResult::Outcome::Finished);
        EXPECT_EQ(reads, run.reads) << run.retries << " retries";
        EXPECT_EQ(result.unreadable(), 1024u);
    }
    const RescueMap map = mapOf(image);
    EXPECT_EQ(map.retryPasses, 3);
    EXPECT_EQ(map.currentStatus, rescue::kFinished);
}

// Stopped at reads of every retry pass and started again, the run reads what one run reads in the
// same order (the same pass, the same direction) and ends with the same image and map.
TEST(ImagingRetries, StoppedInARetryPassAndStartedAgainEndsLikeOneRun)
{
    ensureQtApp();
    const QByteArray bytes = patternDisk();
    const uint64_t lone = 1024 * 1024 + 7 * 512, area = 3 * 1024 * 1024 + 100 * 512;
    const uint64_t flaky[] = {2 * 1024 * 1024 + 9 * 512, 2 * 1024 * 1024 + 300 * 512, 3 * 1024 * 1024 + 102 * 512};
    const auto makeDisk = [&] {
        auto disk = std::make_unique<FailingFixtureDisk>(bytes);
        disk->platform.failRange(lone, 512);
        disk->platform.failRange(area, 2 * 512);
        disk->platform.failRange(area + 3 * 512, 512);
        for (size_t i = 0; i < std::size(flaky); ++i)
            disk->platform.failRangeTimes(flaky[i], 512, 3 + int(i));
        return disk;
    };
    constexpr int kRetries = 5;
    QTemporaryDir dir;

    std::vector<uint64_t> oneRunReads;
    auto reference = makeDisk();
    const QString referenceImage = dir.filePath(QStringLiteral("one-run.img"));
    ImagingJob referenceJob = recordingJob(*reference, referenceImage, oneRunReads);
    referenceJob.settings.retries = kRetries;
    std::map<int, int> readsInRetry;
    referenceJob.progress = [&](const ImagingStatus &s) {
        ++readsInRetry[s.retryPass];
        return true;
    };
    const ImagingResult one = runImaging(referenceJob);
    ASSERT_EQ(one.outcome, ImagingResult::Outcome::Finished);
    const RescueMap oneMap = mapOf(referenceImage);
    EXPECT_EQ(oneMap.retryPasses, kRetries);
    for (const uint64_t at : flaky)
        EXPECT_EQ(oneMap.statusAt(at), rescue::kFinished) << "a sector that reads after some failures, at " << at;
    EXPECT_EQ(one.unreadable(), 4u * 512);
    for (int pass = 1; pass <= kRetries; ++pass)
        ASSERT_GE(readsInRetry[pass], 2) << "retry pass " << pass;

    const auto sameAsOneRun = [&](const QString &image, const std::vector<uint64_t> &reads, const std::string &how) {
        EXPECT_EQ(reads, oneRunReads) << how;
        EXPECT_EQ(readWholeFile(image + QStringLiteral(".map")), readWholeFile(referenceImage + QStringLiteral(".map")))
            << how;
        EXPECT_TRUE(readWholeFile(image) == readWholeFile(referenceImage)) << how;
    };
    for (int pass = 1; pass <= kRetries; ++pass) {
        const std::string how = "stopped in retry pass " + std::to_string(pass);
        auto disk = makeDisk();
        const QString image = dir.filePath(QStringLiteral("pass%1.img").arg(pass));
        std::vector<uint64_t> reads;
        ImagingJob job = recordingJob(*disk, image, reads);
        job.settings.retries = kRetries;
        int inPass = 0;
        job.progress = [&](const ImagingStatus &s) { return !(s.retryPass == pass && ++inPass == 2); };
        const ImagingResult stopped = runImaging(job);
        ASSERT_EQ(stopped.outcome, ImagingResult::Outcome::Stopped) << how;
        EXPECT_EQ(stopped.status.retryPass, pass);
        const RescueMap map = mapOf(image);
        EXPECT_EQ(map.currentStatus, rescue::kBad) << how;
        EXPECT_EQ(map.currentPass, pass) << how;
        EXPECT_EQ(map.retryPasses, pass - 1) << how;
        job.progress = {};
        EXPECT_EQ(runImaging(job).outcome, ImagingResult::Outcome::Finished) << how;
        sameAsOneRun(image, reads, how);
    }
    auto disk = makeDisk();
    const QString image = dir.filePath(QStringLiteral("often.img"));
    std::vector<uint64_t> reads;
    ImagingJob job = recordingJob(*disk, image, reads);
    job.settings.retries = kRetries;
    int runs = 0;
    imageWithStops(job, [](const ImagingStatus &s) { return s.pass == ImagingPass::Retry; }, runs);
    EXPECT_GT(runs, 10);
    sameAsOneRun(image, reads, "stopped at every read of the retry passes");
}
