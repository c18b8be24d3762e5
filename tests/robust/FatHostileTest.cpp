// Crafted FAT and exFAT volumes: folders that name one another (cross-linked), boot sectors that
// claim far more than the image holds, label lookups a boot sector tries to make endless.
#include "OutputSupport.h"
#include "TestSupport.h"

#include "session/DiskList.h"
#include "fat/FatLabel.h"
#include "fat/FatTreeWalk.h"
#include "fat/FatVolume.h"
#include "output/CopyItems.h"
#include "output/SelectedSize.h"
#include "scan/ScanDispatch.h"
#include "tree/TreeModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include "tree/NodeModel.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <cstring>

namespace {

void put16(QByteArray &b, int at, uint16_t v) { b.replace(at, 2, reinterpret_cast<const char *>(&v), 2); }
void put32(QByteArray &b, int at, uint32_t v) { b.replace(at, 4, reinterpret_cast<const char *>(&v), 4); }

// A FAT16 volume of 8192 sectors of 512 bytes, one sector per cluster, made byte by byte.
struct CraftedFat16 {
    static constexpr int kFatSectors = 32;
    static constexpr int kRoot = 512 + 2 * kFatSectors * 512; // 512 root entries: 32 sectors
    static constexpr int kHeap = kRoot + 32 * 512;

    CraftedFat16() : bytes(8192 * 512, '\0')
    {
        const char boot[] = "\xEB\x3C\x90MSWIN4.1";
        std::memcpy(bytes.data(), boot, 11);
        put16(bytes, 11, 512);
        bytes[13] = 1;
        put16(bytes, 14, 1);
        bytes[16] = 2;
        put16(bytes, 17, 512);
        put16(bytes, 19, 8192);
        bytes[21] = char(0xF8);
        put16(bytes, 22, kFatSectors);
        std::memcpy(bytes.data() + 54, "FAT16   ", 8);
        put16(bytes, 510, 0xAA55);
        setNext(0, 0xFFF8);
        setNext(1, 0xFFFF);
    }
    void setNext(uint32_t cluster, uint16_t next)
    {
        for (int fat = 0; fat < 2; ++fat)
            put16(bytes, 512 + fat * kFatSectors * 512 + int(cluster) * 2, next);
    }
    static int clusterAt(uint32_t c) { return kHeap + int(c - 2) * 512; }
    // An 8.3 entry at byte `at` of the image.
    void entry(int at, const char *name11, uint8_t attr, uint16_t cluster, uint32_t size)
    {
        std::memcpy(bytes.data() + at, name11, 11);
        bytes[at + 11] = char(attr);
        put16(bytes, at + 24, 0x5A2F); // 2025-01-15
        put16(bytes, at + 26, cluster);
        put32(bytes, at + 28, size);
    }
    QString save(const QTemporaryDir &dir) const
    {
        QFile f(dir.filePath(QStringLiteral("crafted.img")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return f.fileName();
    }
    FatRead reader() const
    {
        return [this](uint64_t at, void *buffer, size_t length) {
            if (at > uint64_t(bytes.size()) || length > uint64_t(bytes.size()) - at)
                return false;
            std::memcpy(buffer, bytes.constData() + at, length);
            return true;
        };
    }
    QByteArray bytes;
};

// Root → D (cluster 2); each folder at cluster 2 + k holds a file and two folders A and B that
// are both the folder at cluster 3 + k; the last one holds only its file. Walked by path, the
// 13 folder clusters are 8191 folders and 8192 files; walked once each, 13 of each.
constexpr uint32_t kLevels = 12;
CraftedFat16 crossLinkedFolders()
{
    CraftedFat16 v;
    v.entry(CraftedFat16::kRoot, "D          ", 0x10, 2, 0);
    for (uint32_t k = 0; k <= kLevels; ++k) {
        const uint32_t c = 2 + k;
        const int at = CraftedFat16::clusterAt(c);
        v.setNext(c, 0xFFFF);
        v.entry(at, ".          ", 0x10, uint16_t(c), 0);
        v.entry(at + 32, "..         ", 0x10, uint16_t(k == 0 ? 0 : c - 1), 0);
        v.entry(at + 64, "F       TXT", 0x20, 100, 10);
        if (k < kLevels) {
            v.entry(at + 96, "A          ", 0x10, uint16_t(c + 1), 0);
            v.entry(at + 128, "B          ", 0x10, uint16_t(c + 1), 0);
        }
    }
    v.setNext(100, 0xFFFF);
    std::memcpy(v.bytes.data() + CraftedFat16::clusterAt(100), "0123456789", 10);
    return v;
}

int countFiles(const QString &folder)
{
    int n = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (!QFileInfo(it.next()).fileName().startsWith(QLatin1String("velmo-"))) // the copy's own reports
            ++n;
    return n;
}

} // namespace

TEST(FatHostile, CrossLinkedFoldersAreEnteredOnceEachAndTheRepeatsAreTold)
{
    const CraftedFat16 image = crossLinkedFolders();
    const FatOpenResult opened = FatVolume::open(image.reader(), 0, uint64_t(image.bytes.size()));
    ASSERT_TRUE(opened.volume);
    int files = 0, repeated = 0;
    FatWalkSteps steps;
    steps.file = [&](const FatEntry &, const QString &) { ++files; };
    steps.folder = [](const QString &place, const FatEntry &dir) { return place + QLatin1Char('/') + dir.name; };
    steps.repeated = [&](const FatEntry &, const QString &, const QString &) { ++repeated; };
    FatTreeWalk walk(*opened.volume, steps);
    walk.walk(opened.volume->root(), QString(), QString());
    EXPECT_EQ(walk.foldersEntered(), int(kLevels) + 2); // the root and D's 13 clusters
    EXPECT_EQ(files, int(kLevels) + 1);
    EXPECT_EQ(repeated, int(kLevels));
}

TEST(FatHostile, CrossLinkedFoldersSizeAndCopyInLinearTimeNamingTheRepeats)
{
    ensureQtApp();
    QTemporaryDir dir;
    const QString disk = crossLinkedFolders().save(dir);
    ASSERT_FALSE(disk.isEmpty());
    TestEngine e({disk});
    refreshDiskList(e.r);
    int line = -1;
    for (int i = 0; i < e.r.session.listLines.size(); ++i)
        if (e.r.session.listLines[i].partitionIndex >= 0)
            line = i;
    ASSERT_GE(line, 0) << "the bare FAT16 volume has its line";
    scanListRow(e.r, line);
    ASSERT_GE(e.r.model->rowCount(), 1);
    e.r.model->item(0, colName)->setCheckState(Qt::Checked);

    SelectedFileSize(e.r);
    EXPECT_EQ(e.r.size.selectedBytes, (kLevels + 1) * 10u);
    EXPECT_EQ(e.r.size.selectedCount, int(2 * kLevels + 2)) << "13 files and 13 folders (D, and 12 times A; each B left out)";
    EXPECT_EQ(e.ui.debug.filter(QStringLiteral("cross-linked")).size(), int(kLevels)) << "each B named";

    QTemporaryDir dest;
    e.ui.folderAnswer = dest.path();
    ergodicAllItemCopy(e.r);
    EXPECT_EQ(e.r.copy.copiedFiles, int(kLevels) + 1);
    EXPECT_EQ(countFiles(dest.path()), int(kLevels) + 1);
    EXPECT_EQ(e.r.copy.failedFiles, int(kLevels)) << "each folder left out is a failure, not a silent success";
    EXPECT_FALSE(QFileInfo::exists(dest.path() + QStringLiteral("/D/B"))) << "no empty folder for a B";
}

TEST(FatHostile, FatPagesFollowTheImageNotTheBootSectorsClaim)
{
    // FAT32 claiming 2^28 clusters (a FAT of 1 GiB) on an image of 64 KiB.
    QByteArray boot(65536, '\0');
    std::memcpy(boot.data(), "\xEB\x58\x90MSWIN4.1", 11);
    put16(boot, 11, 512);
    boot[13] = 1;
    put16(boot, 14, 32);
    boot[16] = 2;
    put32(boot, 32, (1u << 28) - 64 + 32 + 2 * (1u << 21));
    put32(boot, 36, 1u << 21);
    put32(boot, 44, 2);
    put16(boot, 510, 0xAA55);
    const FatRead image = [&boot](uint64_t at, void *buffer, size_t length) {
        if (at > uint64_t(boot.size()) || length > uint64_t(boot.size()) - at)
            return false;
        std::memcpy(buffer, boot.constData() + at, length);
        return true;
    };
    const FatRead sparse = [&](uint64_t at, void *buffer, size_t length) {
        std::memset(buffer, 0, length); // a sparse image that long: every read gives zeros
        return image(at, buffer, length) || true;
    };
    for (const auto &[what, read, most] :
         {std::make_tuple("past the image", image, uint64_t(0)),
          std::make_tuple("sparse", sparse, uint64_t(FatTable::kMaxCachedPages) * FatTable::kPageBytes)}) {
        SCOPED_TRACE(what);
        const FatOpenResult opened = FatVolume::open(read, 0, uint64_t(boot.size()));
        ASSERT_TRUE(opened.volume);
        const FatTable &table = opened.volume->table();
        for (uint32_t c = 1u << 16; c < (1u << 28); c += 1u << 16)
            table.next(c);
        EXPECT_LE(table.cachedBytes(), most);
    }
}

TEST(FatHostile, LabelLookupReadsABoundedPartOfTheRootWhateverTheBootSectorSays)
{
    // exFAT with clusters of 2^16 sectors (the largest) and a root folder chained through 65536
    // FAT entries: 2^32 sector reads, were they all made.
    QByteArray disk(24 * 512 + 65536 * 4 + 512, '\0');
    std::memcpy(disk.data(), "\xEB\x76\x90" "EXFAT   ", 11);
    put32(disk, 80, 24);        // FAT offset
    put32(disk, 84, 1u << 20);  // FAT length
    put32(disk, 88, 1u << 21);  // cluster heap offset
    put32(disk, 96, 5);         // root cluster
    disk[109] = 16;
    put16(disk, 510, 0xAA55);
    for (uint32_t c = 5; c < 65536 + 5; ++c)
        put32(disk, 24 * 512 + int(c) * 4, c + 1);
    uint64_t reads = 0;
    const FatRead read = [&](uint64_t at, void *buffer, size_t length) {
        ++reads;
        if (at > uint64_t(disk.size()) || length > uint64_t(disk.size()) - at)
            return false;
        std::memcpy(buffer, disk.constData() + at, length);
        return true;
    };
    EXPECT_EQ(readFatVolumeLabel(read, 0), QStringLiteral("本地磁盘"));
    EXPECT_LT(reads, 5000u);
}
