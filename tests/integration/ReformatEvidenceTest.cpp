// The reformatted mark on synthetic bare volumes: a small $MFT is a normal tree unless sound
// records of an older $MFT, each numbered for its place, follow its end.
#include "NtfsBuilder.h"
#include "TestSupport.h"

#include "session/DiskList.h"
#include "scan/ScanDispatch.h"
#include "scan/TreeListing.h"

#include <gtest/gtest.h>

using namespace ntfsb;

namespace {

constexpr uint64_t kMftSector = 32; // cluster 4 of 8 sectors

// A bare NTFS volume whose $MFT is one run of 4 clusters (16 records) at cluster 4; `past` puts
// record images at record positions past its end (position -> record number).
QByteArray volumeWith(const std::vector<std::pair<uint32_t, uint32_t>> &past, bool withRuns = true)
{
    DiskImage disk(4096);
    disk.put(0, bootSector(8, 4, 4095));
    RecordBuilder mft(0, 1);
    mft.standardInformation();
    if (withRuns)
        mft.nonResident(0x80, runList({{4, 4}}), 16 * 1024);
    disk.put(kMftSector, mft.onDisk());
    for (uint32_t n = 1; n < 16; ++n)
        disk.put(kMftSector + 2 * n, RecordBuilder(n, 1).standardInformation().onDisk());
    for (const auto &[position, number] : past)
        disk.put(kMftSector + 2 * position, RecordBuilder(number, 1).standardInformation().onDisk());
    return disk.bytes();
}

QString markAfterScan(const QByteArray &bytes)
{
    TempDisk file(bytes);
    TestEngine e({file.path()});
    refreshDiskList(e.r);
    scanListRow(e.r, 0);
    const QList<TreeLine> lines = treeLines(e.r);
    return lines.isEmpty() ? QStringLiteral("<no tree>") : lines.first().mark;
}

} // namespace

TEST(ReformatEvidence, OnlyRecordsNumberedForTheirPlacesPastTheEndMarkAReformat)
{
    const struct {
        const char *what;
        std::vector<std::pair<uint32_t, uint32_t>> past;
        const char *mark;
    } cases[] = {
        {"nothing past a small $MFT: a freshly formatted volume", {}, "删"},
        {"an old record right after the end", {{16, 16}}, "格"},
        {"old records further on, after zeros", {{64, 64}, {65, 65}}, "格"},
        {"a record whose number is not its place", {{20, 7}}, "删"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(markAfterScan(volumeWith(c.past)), QString::fromUtf8(c.mark)) << c.what;
}

TEST(ReformatEvidence, RecordZeroWithoutRunsIsSearchedForNotACrash)
{
    EXPECT_EQ(markAfterScan(volumeWith({}, false)), QStringLiteral("格"));
}
