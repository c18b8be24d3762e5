// The FAT reader on damaged copies of the volumes of fat.img (held in memory and patched).
#include "TestSupport.h"

#include "fat/ExfatEntrySet.h"
#include "fat/FatDirEntry.h"
#include "fat/FatVolume.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>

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

namespace {

// A folder's bytes built entry by entry: long-name sets as the drivers write them.
struct FolderBytes {
    std::vector<uint8_t> bytes;

    static std::vector<uint8_t> shortEntry(const char *name83)
    {
        std::vector<uint8_t> e(32, 0);
        std::memcpy(e.data(), name83, 11);
        e[11] = 0x20;
        return e;
    }
    // The long-name entries of `name` for `shortName` (disk order: last part first), then the
    // short entry; `deleted`: every entry's byte 0 set to 0xE5 as Windows deletes.
    void add(const QString &name, const char *name83, bool deleted, uint8_t checksumXor = 0)
    {
        std::vector<uint8_t> shortE = shortEntry(name83);
        const uint8_t sum = uint8_t(shortNameChecksum(ByteView(shortE.data(), 32)) ^ checksumXor);
        static const size_t units[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        const int parts = (int(name.size()) + 12) / 13;
        for (int p = parts; p >= 1; --p) {
            std::vector<uint8_t> e(32, 0);
            e[0] = uint8_t(p | (p == parts ? 0x40 : 0));
            e[11] = 0x0F;
            e[13] = sum;
            for (int u = 0; u < 13; ++u) {
                const int i = (p - 1) * 13 + u;
                const uint16_t v = i < name.size() ? name.at(i).unicode() : i == name.size() ? 0x0000 : 0xFFFF;
                e[units[u]] = uint8_t(v);
                e[units[u] + 1] = uint8_t(v >> 8);
            }
            if (deleted)
                e[0] = 0xE5;
            bytes.insert(bytes.end(), e.begin(), e.end());
        }
        if (deleted)
            shortE[0] = 0xE5;
        bytes.insert(bytes.end(), shortE.begin(), shortE.end());
    }
    void addStale(const QString &name, const char *name83) // deleted entries whose short one was reused
    {
        add(name, name83, true);
        bytes.resize(bytes.size() - 32);
    }
    QStringList names()
    {
        bytes.resize(bytes.size() + 32, 0);
        QStringList out;
        for (const FatEntry &e : decodeFatDirectory(ByteView(bytes.data(), bytes.size()), true, true,
                                                    [](size_t at) { return uint64_t(at); }))
            out << e.name;
        return out;
    }
};

QString lettersOf(int length, char first)
{
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QLatin1Char(char(first + i % 26)));
    return s;
}

} // namespace

// Long names belong to their short entry by place: a live set by its ordinals, a deleted one
// (ordinals lost to 0xE5) by the run of its checksum up to the entry that ends the name.
TEST(FatDirEntry, LongNameSetsAreRebuiltByTheirPlace)
{
    ensureQtApp();
    const QString longest = lettersOf(251, 'a') + QStringLiteral(".txt"); // 255 characters, 20 entries
    const QString exact = lettersOf(26, 'k');                              // two full entries, no end mark
    struct Case {
        const char *what;
        std::function<void(FolderBytes &)> build;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        {"live, 20 entries", [&](FolderBytes &f) { f.add(longest, "ABCDEF~1TXT", false); }, {longest}},
        {"deleted, 20 entries", [&](FolderBytes &f) { f.add(longest, "ABCDEF~1TXT", true); }, {longest}},
        {"deleted, after stale entries of the same checksum",
         [&](FolderBytes &f) {
             f.addStale(lettersOf(90, 'q'), "ABCDEF~1TXT");
             f.add(longest, "ABCDEF~1TXT", true);
         },
         {longest}},
        {"deleted, 13 units per entry, after another set's entries",
         [&](FolderBytes &f) {
             f.addStale(lettersOf(30, 'x'), "OTHER~1 TXT");
             f.add(exact, "KLMNOP~1   ", true);
         },
         {exact}},
        {"deleted, a leading dot left out of the 8.3 name",
         [&](FolderBytes &f) { f.add(QStringLiteral(".hidden settings"), "HIDDEN~1   ", true); },
         {QStringLiteral(".hidden settings")}},
        {"live, checksum changed", [&](FolderBytes &f) { f.add(longest, "ABCDEF~1TXT", false, 0x5A); },
         {QStringLiteral("ABCDEF~1.TXT")}},
        {"deleted, checksum changed", [&](FolderBytes &f) { f.add(longest, "ABCDEF~1TXT", true, 0x5A); },
         {QStringLiteral("_BCDEF~1.TXT")}},
    };
    for (const Case &c : cases) {
        FolderBytes f;
        c.build(f);
        EXPECT_EQ(f.names().join(QLatin1Char('|')).toStdString(), c.shown.join(QLatin1Char('|')).toStdString()) << c.what;
    }
    // A live set whose ordinals skip one keeps the 8.3 name.
    FolderBytes broken;
    broken.add(longest, "ABCDEF~1TXT", false);
    broken.bytes[32 * 5] = 0x0C; // should be 15
    EXPECT_EQ(broken.names().join(QLatin1Char('|')).toStdString(), "ABCDEF~1.TXT");
}
