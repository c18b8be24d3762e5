// The result of a copy from a failing disk: every record and byte that could not be read is
// counted with its disk offset, and the end texts claim a full copy only when there was one.
#include "HostileVolume.h"
#include "RobustSupport.h"

#include "session/DiskList.h"
#include "output/CopyItems.h"
#include "scan/ScanDispatch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr uint64_t kFolder = 40;
constexpr int kFiles = 6;
constexpr uint64_t kDataLcn = 1000;

uint64_t recordOffset(uint64_t n) { return (kHostilePartitionStart + 4 * 8 + 2 * n) * 512; }

QByteArray fileBytes(int i, int size) { return QByteArray(size, char('a' + i)); }

// A folder "docs" of six files (records 41..46, resident) and "big.bin" in the root, whose
// 20 KiB of data lie in clusters from kDataLcn.
QByteArray folderDisk()
{
    HostileRecord folder{uint32_t(kFolder), true, true, QStringLiteral("docs"), 5, {}, {}, 0};
    QList<HostileRecord> records;
    for (int i = 0; i < kFiles; ++i) {
        const uint32_t n = uint32_t(kFolder + 1 + i);
        const QString name = QStringLiteral("f%1.txt").arg(i);
        records.push_back({n, false, true, name, uint32_t(kFolder), fileBytes(i, 100 + i), {}, 0});
        folder.children.push_back({n, name});
    }
    records.push_back(folder);
    records.push_back({60, false, true, QStringLiteral("big.bin"), 5, fileBytes(9, 5 * 4096), {}, kDataLcn});
    return hostileDisk(records, {{uint32_t(kFolder), QStringLiteral("docs")}, {60, QStringLiteral("big.bin")}});
}


} // namespace

TEST(CopyResult, UnreadableRecordsAndBytesAreCountedWithTheirOffsets)
{
    const uint64_t bigData = (kHostilePartitionStart + kDataLcn * 8) * 512;
    const struct Case {
        const char *what;
        uint64_t failAt, failLength;
        int written, failed;
        uint64_t unreadable;
        QString failedPath;
        int64_t failedOffset;
    } cases[] = {
        {"healthy", 0, 0, kFiles + 1, 0, 0, {}, -1},
        {"a file record of the ticked folder", recordOffset(kFolder + 3), 512, kFiles, 1, 0,
         QStringLiteral("docs/f2.txt"), int64_t(recordOffset(kFolder + 3))},
        {"the folder's own record", recordOffset(kFolder) + 512, 512, 1, 1, 0, QStringLiteral("docs"),
         int64_t(recordOffset(kFolder))},
        {"a cluster of a file's data", bigData + 4096, 4096, kFiles + 1, 0, 4096, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDisk disk(folderDisk());
        QTemporaryDir dest;
        RobustEngine e({disk.path()});
        if (c.failLength)
            e.platform.failRange(c.failAt, c.failLength);
        const CopyResult result = copyWholeVolume(e, dest.path());
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(int(result.failures.size()), c.failed);
        EXPECT_EQ(result.unreadableBytes, c.unreadable);
        if (!result.failures.empty()) {
            EXPECT_EQ(result.failures[0].path, c.failedPath);
            EXPECT_EQ(result.failures[0].diskOffset, c.failedOffset);
            EXPECT_TRUE(result.failures[0].reason.contains(QStringLiteral("cannot be read")))
                << qPrintable(result.failures[0].reason);
        }
        if (c.unreadable) {
            ASSERT_EQ(result.unreadable.size(), 1u);
            EXPECT_EQ(result.unreadable[0].path, QStringLiteral("big.bin"));
            EXPECT_EQ(result.unreadable[0].offset, c.failAt);
            EXPECT_EQ(result.unreadable[0].length, c.failLength);
        }
        const bool whole = c.failed == 0 && c.unreadable == 0;
        EXPECT_EQ(result.complete(), whole);
        EXPECT_EQ(e.ui.copySummary.contains(QStringLiteral("完全复制完毕")), whole) << qPrintable(e.ui.copySummary);
        EXPECT_EQ(e.ui.statusTexts.last().startsWith(QStringLiteral("复制数据完毕")), whole)
            << qPrintable(e.ui.statusTexts.last());
        if (!whole) {
            EXPECT_TRUE(e.ui.statusTexts.last().contains(QStringLiteral("失败 %1 个").arg(c.failed)))
                << qPrintable(e.ui.statusTexts.last());
        }
    }
}

// A second copy into the same folder finds every file there: all skipped, none failed or
// written again, and the files the first copy wrote are left as they are.
TEST(CopyResult, SecondCopyIntoTheSameFolderSkipsEverything)
{
    TempDisk disk(folderDisk());
    QTemporaryDir dest;
    RobustEngine first({disk.path()});
    const CopyResult one = copyWholeVolume(first, dest.path());
    ASSERT_EQ(one.written, kFiles + 1);
    QFile mine(dest.filePath(QStringLiteral("docs/f0.txt")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("changed by the user");
    mine.close();

    RobustEngine second({disk.path()});
    const CopyResult two = copyWholeVolume(second, dest.path());
    EXPECT_EQ(two.written, 0);
    EXPECT_EQ(two.failed, 0);
    EXPECT_EQ(two.skipped, kFiles + 1);
    EXPECT_TRUE(two.skippedPaths.contains(QStringLiteral("docs/f0.txt")));
    EXPECT_TRUE(two.complete());
    QFile again(dest.filePath(QStringLiteral("docs/f0.txt")));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("changed by the user"));
    EXPECT_EQ(QDir(dest.filePath(QStringLiteral("docs"))).entryList(QDir::Files).size(), kFiles);
}

namespace {

// The bytes of the file called `name` somewhere under `folder`.
QByteArray copiedFile(const QString &folder, const QString &name)
{
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    QFile f(it.next());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A compressed file on a failing disk: the unit whose stored clusters cannot be read comes out as
// zeros and is counted; the units before and after it are exact.
TEST(CopyResult, AnUnreadableCompressedUnitIsCountedAndTheOthersAreExact)
{
    const QString image = fixturePath(QStringLiteral("ntfs-compressed.img"));
    const QString name = QStringLiteral("text-several-units.txt");
    // Its 64 KiB units are stored at clusters 5632, 5636, 5640 and 5644 (4 KiB clusters, the
    // volume at sector 2048: the fixture's manifest).
    const uint64_t secondUnit = 2048 * 512 + 5636ull * 4096;
    QTemporaryDir healthyDest, failingDest;
    RobustEngine healthy({image});
    ASSERT_TRUE(copyWholeVolume(healthy, healthyDest.path()).complete());
    RobustEngine failing({image});
    failing.platform.failRange(secondUnit + 4096, 512);
    const CopyResult result = copyWholeVolume(failing, failingDest.path());
    EXPECT_EQ(result.failed, 0);
    EXPECT_FALSE(result.complete());
    ASSERT_EQ(result.unreadable.size(), 1u);
    EXPECT_TRUE(result.unreadable[0].path.endsWith(name)) << qPrintable(result.unreadable[0].path);

    const QByteArray good = copiedFile(healthyDest.path(), name);
    const QByteArray got = copiedFile(failingDest.path(), name);
    ASSERT_EQ(good.size(), 200000);
    ASSERT_EQ(got.size(), 200000);
    EXPECT_EQ(got.left(65536), good.left(65536));
    EXPECT_EQ(got.mid(65536, 65536), QByteArray(65536, '\0'));
    EXPECT_EQ(got.mid(131072), good.mid(131072));
}
