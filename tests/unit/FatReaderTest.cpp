// The FAT reader on damaged copies of the volumes of fat.img (held in memory and patched).
#include "TestSupport.h"

#include "fat/ExfatEntrySet.h"
#include "fat/FatDirEntry.h"
#include "fat/FatVolume.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <cstring>

namespace {

constexpr uint64_t kFat32Start = 53248;
constexpr uint64_t kExfatStart = 126976;
constexpr uint64_t kVolumeSectors = 73728;

// The sectors of one volume of fat.img in memory; reads are relative to the disk.
struct MemoryVolume {
    explicit MemoryVolume(uint64_t start) : offset(start * 512)
    {
        QFile f(fixturePath(QStringLiteral("fat.img")));
        if (f.open(QIODevice::ReadOnly) && f.seek(qint64(offset)))
            bytes = f.read(qint64(kVolumeSectors * 512));
    }
    FatRead reader() const
    {
        return [this](uint64_t at, void *buffer, size_t length) {
            if (at < offset || at - offset + length > uint64_t(bytes.size()))
                return false;
            std::memcpy(buffer, bytes.constData() + (at - offset), length);
            return true;
        };
    }
    FatOpenResult open() const { return FatVolume::open(reader(), offset); }
    void put32(uint64_t diskOffset, uint32_t v) { std::memcpy(bytes.data() + (diskOffset - offset), &v, 4); }
    char *at(uint64_t diskOffset) { return bytes.data() + (diskOffset - offset); }

    uint64_t offset;
    QByteArray bytes;
};

FatEntry entryNamed(const FatVolume &v, const FatEntry &dir, const QString &name)
{
    for (const FatEntry &e : v.list(dir, true).entries)
        if (e.name == name)
            return e;
    ADD_FAILURE() << "no entry " << name.toStdString();
    return {};
}

QStringList namesOf(const FatListing &l)
{
    QStringList names;
    for (const FatEntry &e : l.entries)
        names << e.name;
    return names;
}

class FatReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        if (!QFileInfo::exists(fixturePath(QStringLiteral("fat.img"))))
            GTEST_SKIP() << "fixture fat.img is not there";
    }
};

} // namespace

TEST_F(FatReader, DamagedPrimaryBootSectorsFallBackToTheBackup)
{
    for (uint64_t start : {kFat32Start, kExfatStart}) {
        MemoryVolume m(start);
        const FatOpenResult good = m.open();
        ASSERT_TRUE(good.volume);
        EXPECT_FALSE(good.volume->layout().fromBackup);
        const QStringList names = namesOf(good.volume->list(good.volume->root(), false));
        // FAT32: the boot sector zeroed; exFAT: one byte of the boot region changed (checksum).
        if (start == kFat32Start)
            std::memset(m.at(m.offset), 0, 512);
        else
            m.at(m.offset + 512 * 3)[7] ^= 0x40;
        const FatOpenResult backup = m.open();
        ASSERT_TRUE(backup.volume) << start;
        EXPECT_TRUE(backup.volume->layout().fromBackup) << start;
        EXPECT_EQ(namesOf(backup.volume->list(backup.volume->root(), false)), names);
        // Both copies gone: no volume, and the failure says where.
        std::memset(m.at(m.offset), 0, 512);
        std::memset(m.at(m.offset + 6 * 512), 0, 512);
        std::memset(m.at(m.offset + 12 * 512), 0, 512);
        const FatOpenResult none = m.open();
        EXPECT_FALSE(none.volume);
        EXPECT_EQ(none.errorOffset, m.offset);
    }
}

TEST_F(FatReader, BrokenChainsEndAndAreReportedWithTheirOffset)
{
    MemoryVolume m(kFat32Start);
    std::shared_ptr<const FatVolume> v = m.open().volume;
    ASSERT_TRUE(v);
    const FatEntry frag = entryNamed(*v, entryNamed(*v, v->root(), QStringLiteral("frag")), QStringLiteral("fragmented.bin"));
    const ChainResult sound = v->table().chain(frag.firstCluster, UINT32_MAX);
    ASSERT_TRUE(sound.ok());
    ASSERT_GE(sound.runs.size(), 3u) << "written into two holes";
    const uint32_t second = sound.runs[0].first + 1;
    struct Case {
        uint32_t next;
        ChainError error;
    };
    for (const Case &c : {Case{frag.firstCluster, ChainError::Loop}, Case{0, ChainError::Free},
                          Case{v->layout().lastCluster() + 1, ChainError::OutOfRange}, Case{0x0FFFFFF7, ChainError::Bad}}) {
        MemoryVolume d(kFat32Start);
        d.put32(v->table().entryOffset(second), c.next);
        std::shared_ptr<const FatVolume> dv = d.open().volume;
        const ChainResult broken = dv->table().chain(frag.firstCluster, UINT32_MAX);
        EXPECT_EQ(broken.error, c.error) << c.next;
        const FatData data = dv->data(frag);
        EXPECT_EQ(data.state, FatDataState::Damaged);
        if (c.error != ChainError::Loop) { // a loop is noticed a little later, where the walks meet
            EXPECT_EQ(broken.errorCluster, second);
            EXPECT_EQ(data.errorOffset, dv->table().entryOffset(second));
        }
    }
    // A loop far from the start is found too, within twice its length.
    MemoryVolume far(kFat32Start);
    const ClusterRun last = sound.runs.back();
    far.put32(v->table().entryOffset(last.first + last.count - 1), sound.runs[1].first);
    EXPECT_EQ(far.open().volume->table().chain(frag.firstCluster, UINT32_MAX).error, ChainError::Loop);
}

TEST_F(FatReader, LongNameWithAWrongChecksumLeavesTheShortName)
{
    MemoryVolume m(kFat32Start);
    std::shared_ptr<const FatVolume> v = m.open().volume;
    const FatEntry e = entryNamed(*v, v->root(), QStringLiteral("Long File Name Example.txt"));
    ASSERT_TRUE(e.longName);
    m.at(e.entryOffset - 32)[13] ^= 1; // the checksum byte of the long-name entry before it
    v = m.open().volume;
    const QStringList names = namesOf(v->list(v->root(), false));
    EXPECT_FALSE(names.contains(QStringLiteral("Long File Name Example.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("LONGFI~1.TXT"))) << names.join(QLatin1Char(',')).toStdString();
}

TEST_F(FatReader, ExfatSetChecksumAndValidLength)
{
    MemoryVolume m(kExfatStart);
    std::shared_ptr<const FatVolume> v = m.open().volume;
    ASSERT_TRUE(v);
    const FatEntry keep = entryNamed(*v, entryNamed(*v, v->root(), QStringLiteral("docs")), QStringLiteral("keep.txt"));
    ASSERT_EQ(keep.size, 2500u);
    // A valid data length below the size: the rest reads as zeros.
    FatEntry shorter = keep;
    shorter.validSize = 1000;
    const FatData data = v->data(shorter);
    uint64_t stored = 0;
    for (const DiskExtent &x : data.extents)
        stored += x.length;
    EXPECT_EQ(stored, 1000u);
    EXPECT_EQ(data.zeroTail, 1500u);
    // A changed name character breaks the set checksum: the set is left out and counted.
    m.at(keep.entryOffset + 64)[2] ^= 0x20;
    v = m.open().volume;
    const FatListing docs = v->list(entryNamed(*v, v->root(), QStringLiteral("docs")), false);
    EXPECT_FALSE(namesOf(docs).contains(QStringLiteral("keep.txt")));
    EXPECT_EQ(docs.badSets, 1);
}

TEST(FatDirEntry, ShortNamesTakeCaseFlagsOemBytesAndTheDeletedMark)
{
    ensureQtApp();
    struct Case {
        const char *bytes; // 11 name bytes
        uint8_t flags;
        bool deleted;
        const char *shown;
    };
    const Case cases[] = {
        {"README  TXT", 0x18, false, "readme.txt"},
        {"README  TXT", 0x08, false, "readme.TXT"},
        {"NOEXT      ", 0x00, false, "NOEXT"},
        {"\xB1\xA8\xB8\xE6    TXT", 0x10, false, "报告.txt"},
        {"\xE5" "ONE    TXT", 0x00, true, "_ONE.TXT"},
    };
    for (const Case &c : cases) {
        uint8_t e[32] = {};
        std::memcpy(e, c.bytes, 11);
        e[12] = c.flags;
        EXPECT_EQ(shortEntryName(ByteView(e, 32), c.deleted), QString::fromUtf8(c.shown));
    }
}

TEST_F(FatReader, DeletedFat32EntryWithItsHighClusterHalfClearedIsFoundAgain)
{
    // Windows clears bytes 20-21 of a deleted FAT32 entry. The photo's clusters are moved 65536
    // clusters up (the entry's low half stays right), so only the high half is missing.
    MemoryVolume m(kFat32Start);
    std::shared_ptr<const FatVolume> v = m.open().volume;
    ASSERT_GT(v->layout().lastCluster(), 0x10000u + 200);
    const FatEntry photo = entryNamed(*v, v->root(), QStringLiteral("删除的照片.jpg"));
    ASSERT_TRUE(photo.deleted);
    const uint32_t bytes = uint32_t(photo.size);
    const uint64_t from = v->layout().clusterOffset(photo.firstCluster);
    const uint64_t to = v->layout().clusterOffset(photo.firstCluster + 0x10000);
    QByteArray moved(m.at(from), int(bytes));
    moved.replace(0, 4, "\xFF\xD8\xFF\xE0");
    std::memcpy(m.at(to), moved.constData(), bytes);
    std::memset(m.at(from), 0, bytes);
    v = m.open().volume;
    const FatEntry found = entryNamed(*v, v->root(), QStringLiteral("删除的照片.jpg"));
    EXPECT_EQ(found.firstCluster, photo.firstCluster + 0x10000);
    const FatData data = v->data(found);
    ASSERT_EQ(data.state, FatDataState::Complete);
    QByteArray read;
    for (const DiskExtent &x : data.extents)
        read += QByteArray(m.at(x.offset), int(x.length));
    EXPECT_EQ(read, moved);
    // With no JPEG beginning at any of the free places, the entry's own clusters (free: no live
    // file owns them) are copied and the user is told they may hold something else.
    std::memset(m.at(to), 0, 4);
    v = m.open().volume;
    EXPECT_EQ(v->data(entryNamed(*v, v->root(), QStringLiteral("删除的照片.jpg"))).state,
              FatDataState::MaybeOverwritten);
}

TEST_F(FatReader, DeletedFileIsOverwrittenOnlyWhenALiveFileOwnsItsClusters)
{
    // The deleted photo of the FAT32 and exFAT volumes (its clusters free, no live file on them),
    // with its clusters marked in use (the exFAT bitmap as Windows leaves it; a FAT entry that no
    // live chain reaches), or with its entry pointing into a live file.
    enum Change { None, MarkInUse, LiveFileStart };
    const struct {
        const char *what;
        uint64_t start;
        Change change;
        FatDataState state;
    } cases[] = {
        {"FAT32, free", kFat32Start, None, FatDataState::Complete},
        {"FAT32, FAT entry set, no live chain", kFat32Start, MarkInUse, FatDataState::MaybeOverwritten},
        {"exFAT, free", kExfatStart, None, FatDataState::Complete},
        {"exFAT, bitmap bits set, no live owner", kExfatStart, MarkInUse, FatDataState::MaybeOverwritten},
        {"exFAT, first cluster a live file's", kExfatStart, LiveFileStart, FatDataState::Overwritten},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryVolume m(c.start);
        std::shared_ptr<const FatVolume> v = m.open().volume;
        ASSERT_TRUE(v);
        const FatLayout &l = v->layout();
        const FatEntry photo = entryNamed(*v, v->root(), QStringLiteral("删除的照片.jpg"));
        ASSERT_TRUE(photo.deleted);
        QByteArray original;
        for (const DiskExtent &x : v->data(photo).extents)
            original += QByteArray(m.at(x.offset), int(x.length));
        ASSERT_EQ(uint64_t(original.size()), photo.size);
        const uint32_t clusters = uint32_t((photo.size + l.clusterBytes - 1) / l.clusterBytes);
        if (c.change == MarkInUse && l.kind == FatKind::Fat32) {
            m.put32(v->table().entryOffset(photo.firstCluster), 0x0FFFFFFF);
        } else if (c.change == MarkInUse) {
            QByteArray root(m.at(l.clusterOffset(l.rootCluster)), int(l.clusterBytes));
            const ExfatRootMeta meta = findExfatRootMeta(ByteView(reinterpret_cast<const uint8_t *>(root.constData()), size_t(root.size())));
            char *bitmap = m.at(l.clusterOffset(meta.bitmapCluster));
            for (uint32_t k = photo.firstCluster; k < photo.firstCluster + clusters; ++k)
                bitmap[(k - 2) / 8] = char(bitmap[(k - 2) / 8] | (1 << ((k - 2) % 8)));
        } else if (c.change == LiveFileStart) {
            const FatEntry live = entryNamed(*v, v->root(), QStringLiteral("newcomer.bin"));
            m.put32(photo.entryOffset + 32 + 20, live.firstCluster);
            const char *set = m.at(photo.entryOffset);
            const size_t entries = size_t(uint8_t(set[1])) + 1;
            const uint16_t sum = exfatSetChecksum(ByteView(reinterpret_cast<const uint8_t *>(set), entries * 32), entries, true);
            m.at(photo.entryOffset)[2] = char(sum & 0xFF);
            m.at(photo.entryOffset)[3] = char(sum >> 8);
        }
        v = m.open().volume;
        const FatEntry found = entryNamed(*v, v->root(), QStringLiteral("删除的照片.jpg"));
        const FatData data = v->data(found);
        EXPECT_EQ(data.state, c.state);
        if (c.state == FatDataState::Overwritten)
            continue;
        QByteArray read;
        for (const DiskExtent &x : data.extents)
            read += QByteArray(m.at(x.offset), int(x.length));
        EXPECT_EQ(read, original) << "copied whole from its own clusters";
    }
}
