// Where and how a copy writes: nothing lands outside the chosen folder when a folder below it is
// swapped for a link during the copy; a file counts as written only once it is on the disk; a file
// that could not be copied whole never stays under its own name, and the failures are named.
#include "CliRunner.h"
#include "HostileVolume.h"
#include "RobustSupport.h"

#include "session/DiskList.h"
#include "output/CopyItems.h"
#include "output/OutputFile.h"
#include "scan/ScanDispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "tree/NodeModel.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr uint64_t kDataLcn = 1000;
constexpr int kBigBytes = 5 * 4096;
// Disk byte where big.bin's data starts (the volume at sector 2048, 8 sectors per cluster).
constexpr qint64 kBigData = (kHostilePartitionStart + kDataLcn * 8) * 512;

// "docs" with three small files, and "big.bin" (20 KiB in clusters from kDataLcn) in the root.
QByteArray docsDisk()
{
    HostileRecord docs{40, true, true, QStringLiteral("docs"), 5, {}, {}, 0};
    QList<HostileRecord> records;
    for (int i = 0; i < 3; ++i) {
        const uint32_t n = uint32_t(41 + i);
        const QString name = QStringLiteral("f%1.txt").arg(i);
        records.push_back({n, false, true, name, 40, QByteArray(100 + i, char('a' + i)), {}, 0});
        docs.children.push_back({n, name});
    }
    records.push_back(docs);
    records.push_back({60, false, true, QStringLiteral("big.bin"), 5, QByteArray(kBigBytes, 'B'), {}, kDataLcn});
    return hostileDisk(records, {{40, QStringLiteral("docs")}, {60, QStringLiteral("big.bin")}});
}


QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// A user who can write in the destination swaps "docs" for a link to another folder right after
// the copy wrote its first file there: the other files never reach that folder.
TEST(CopyOutputSafety, AFolderSwappedForALinkDuringTheCopyIsNotFollowed)
{
    TempDisk disk(docsDisk());
    QTemporaryDir dest, outside;
    RobustEngine e({disk.path()});
    bool swapped = false;
    e.ui.onProcessEvents = [&] {
        const QString docs = dest.filePath(QStringLiteral("docs"));
        if (swapped || !QFileInfo::exists(docs + QStringLiteral("/f0.txt")))
            return;
        swapped = QDir().rename(docs, dest.filePath(QStringLiteral("moved"))) &&
                  ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(docs).constData()) == 0;
    };
    const CopyResult result = copyWholeVolume(e, dest.path());
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(entries(outside.path()).isEmpty()) << entries(outside.path()).join(QLatin1Char(' ')).toStdString();
    // Each file is in the folder the copy made (now "moved") or counted as failed.
    EXPECT_EQ(result.written + result.failed, 4);
    EXPECT_TRUE(QFileInfo(dest.filePath(QStringLiteral("moved/f0.txt"))).isFile());
}

namespace {
int failingSync(int)
{
    errno = EIO;
    return -1;
}
} // namespace

// The disk reports the write error only when the data is flushed: the file is failed, not written,
// and not left under its own name.
TEST(CopyOutputSafety, AFlushThatFailsMakesTheFileFailed)
{
    TempDisk disk(docsDisk());
    QTemporaryDir dest;
    RobustEngine e({disk.path()});
    setOutputSync(failingSync);
    const CopyResult result = copyWholeVolume(e, dest.path());
    setOutputSync(nullptr);
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.bytes, 0u);
    EXPECT_EQ(result.failed, 5); // the four files, and the list of failed files that could not be written either
    ASSERT_FALSE(result.failures.empty());
    EXPECT_TRUE(result.failures[0].reason.contains(QString::fromLocal8Bit(std::strerror(EIO))))
        << result.failures[0].reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dest.filePath(QStringLiteral("big.bin"))));
    EXPECT_FALSE(QFileInfo::exists(dest.filePath(QStringLiteral("docs/f0.txt"))));
    EXPECT_TRUE(QFileInfo(dest.filePath(QStringLiteral("big.bin.velmo-partial"))).isFile());
}

// An image cut short inside big.bin's data (or before it): big.bin is never left under its own
// name; what was read is kept as big.bin.velmo-partial; the failure names it, the counts hold only
// what was written, and the list of failed files is in the destination.
TEST(CopyOutputSafety, AFileCutShortByTheImageEndIsNotLeftUnderItsName)
{
    const QByteArray whole = docsDisk();
    const struct Case {
        const char *what;
        qint64 imageBytes;
        qint64 partialBytes; // -1: nothing kept
    } cases[] = {
        {"data wholly past the end", kBigData, -1},
        {"two of five clusters on the image", kBigData + 2 * 4096, 2 * 4096},
    };
    const uint64_t smallBytes = 100 + 101 + 102;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDisk disk(whole.left(int(c.imageBytes)));
        QTemporaryDir dest;
        RobustEngine e({disk.path()});
        const CopyResult result = copyWholeVolume(e, dest.path());
        EXPECT_EQ(result.written, 3);
        EXPECT_EQ(result.bytes, smallBytes);
        EXPECT_EQ(result.failed, 1);
        EXPECT_EQ(result.unreadableBytes, 0u); // nothing of a kept file was filled with zeros
        EXPECT_FALSE(QFileInfo::exists(dest.filePath(QStringLiteral("big.bin"))));
        const QFileInfo partial(dest.filePath(QStringLiteral("big.bin.velmo-partial")));
        EXPECT_EQ(partial.exists() ? partial.size() : -1, c.partialBytes);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].path, QStringLiteral("big.bin"));
        EXPECT_TRUE(result.failures[0].reason.contains(c.partialBytes > 0 ? QStringLiteral("big.bin.velmo-partial")
                                                                         : QStringLiteral("nothing of it was kept")))
            << result.failures[0].reason.toStdString();
        QFile list(dest.filePath(QStringLiteral("velmo-failed.txt")));
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(list.readAll()).contains(QStringLiteral("\nbig.bin\t")));
        EXPECT_TRUE(e.ui.copySummary.contains(QStringLiteral("失败 1 个"))) << e.ui.copySummary.toStdString();
        EXPECT_TRUE(e.ui.copySummary.contains(QStringLiteral("velmo-failed.txt"))) << e.ui.copySummary.toStdString();
    }
}

// The same through velmo-cli: stderr names the file, --json counts only the bytes written, and
// the partition line says that the partition runs past the image's end.
TEST(CopyOutputSafety, CliReportsACutShortCopyTruthfully)
{
    TempDisk disk(docsDisk().left(int(kBigData + 4096)));
    QTemporaryDir dest;
    const CliResult list = runVelmoCli({QStringLiteral("--disk"), disk.path(), QStringLiteral("list")});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("分区超出镜像末尾"))) << list.out.toStdString();

    const CliResult scan = runVelmoCli({QStringLiteral("--disk"), disk.path(), QStringLiteral("scan"), QStringLiteral("0")});
    const QString volume = scan.out.section(QLatin1Char('\t'), 0, 0);
    ASSERT_FALSE(volume.isEmpty()) << scan.err.toStdString();
    const CliResult run = runVelmoCli({QStringLiteral("--disk"), disk.path(), QStringLiteral("copy"), QStringLiteral("0"),
                                       QStringLiteral("--pick"), volume, QStringLiteral("--to"), dest.path(),
                                       QStringLiteral("--json")});
    EXPECT_EQ(run.status, 1);
    const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    ASSERT_FALSE(o.isEmpty()) << run.out.toStdString();
    qint64 onDisk = 0;
    filesBelow(dest.path(), &onDisk);
    const qint64 partial = QFileInfo(dest.filePath(QStringLiteral("big.bin.velmo-partial"))).size();
    const qint64 list2 = QFileInfo(dest.filePath(QStringLiteral("velmo-failed.txt"))).size();
    EXPECT_EQ(partial, 4096);
    EXPECT_EQ(o.value(QStringLiteral("bytes")).toDouble(), double(onDisk - partial - list2));
    EXPECT_EQ(o.value(QStringLiteral("failed")).toInt(), 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("velmo-cli: failed: big.bin: "))) << run.err.toStdString();
}
