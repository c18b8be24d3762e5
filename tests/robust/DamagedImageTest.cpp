// Damaged fixture images: byte flips and zeroed sectors in the partition tables, boot sectors,
// $MFT records and index records. Every operation (list, scan, listing of every folder, deleted
// scan, size, copy, and the lost-partition search where the table is gone) ends, with no crash,
// no sanitizer report and a bounded output.
#include "RobustSupport.h"

#include "session/RawReader.h"
#include "partitions/PartitionTable.h"
#include "util/ByteView.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <sys/resource.h>

namespace {

constexpr qint64 kSector = 512;
// No output file may reach this size: a copy of a small damaged image that writes this much
// has been sent off by a damaged size or run list.
constexpr qint64 kOutputLimit = 256ll << 20;

struct Region {
    qint64 offset = 0;
    qint64 length = 0;
};

// Where the structures of an image lie.
struct Layout {
    QList<Region> tables;      // sector 0, the GPT header and entry array, the EBRs
    QList<Region> boots;       // boot sectors of the partitions
    QList<Region> mfts;        // the first 64 records of each NTFS $MFT
    QList<Region> indexes;     // index records ("INDX" at a 4 KiB boundary)
};

Layout layoutOf(const QString &path)
{
    Layout layout;
    RobustEngine e({path});
    if (!openDevice(e.r, 0))
        return layout;
    layout.tables << Region{0, kSector};
    uint8_t sector[512];
    ReadDisk512(e.r, 0, sector);
    if (ByteView(sector, 512).u8(450) == 0xEE)
        layout.tables << Region{kSector, 33 * kSector};
    for (const PartitionEntry &p : readPartitionTable(e.r, 0).partitions) {
        const qint64 start = qint64(p.startSector) * kSector;
        layout.boots << Region{start, kSector};
        if (!ReadDisk512(e.r, uint64_t(start), sector))
            continue;
        const ByteView boot(sector, 512);
        if (!boot.equals(3, "NTFS", 4))
            continue;
        const qint64 mft = start + qint64(boot.u8(13)) * boot.i64(48) * kSector;
        layout.mfts << Region{mft, 64 * 1024};
        // Index records: every 4 KiB block of the partition's data that starts with "INDX".
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const qint64 end = start + qint64(p.sectorCount) * kSector;
        for (const auto &extent : dataExtents(path)) {
            const qint64 from = std::max(start, extent.first & ~qint64(4095));
            const qint64 to = std::min(end, extent.second);
            for (qint64 at = from; at < to && layout.indexes.size() < 64; at += 4096) {
                f.seek(at);
                if (f.read(4) == "INDX")
                    layout.indexes << Region{at, 4096};
            }
        }
    }
    // EBRs: the extended partitions' link sectors (type 5/0F entries of sector 0).
    ReadDisk512(e.r, 0, sector);
    const ByteView mbr(sector, 512);
    for (int slot = 0; slot < 4; ++slot) {
        const uint8_t type = mbr.u8(446 + 16 * size_t(slot) + 4);
        if (type == 0x05 || type == 0x0F)
            layout.tables << Region{qint64(mbr.u32(446 + 16 * size_t(slot) + 8)) * kSector, kSector};
    }
    return layout;
}

using Damage = std::function<void(QByteArray &region, std::mt19937 &rng)>;

void flipBytes(QByteArray &region, std::mt19937 &rng, int count)
{
    for (int i = 0; i < count && !region.isEmpty(); ++i) {
        const int at = int(rng() % uint32_t(region.size()));
        region[at] = char(region[at] ^ char(1 << (rng() % 8)));
    }
}

void randomBytes(QByteArray &region, std::mt19937 &rng, int count)
{
    for (int i = 0; i < count && !region.isEmpty(); ++i)
        region[int(rng() % uint32_t(region.size()))] = char(rng());
}

void zeroEveryNthSector(QByteArray &region, int n, int first)
{
    for (int s = first; s * kSector < region.size(); s += n)
        region.replace(int(s * kSector), int(kSector), QByteArray(int(kSector), '\0'));
}

// Applies `damage` to each of `regions` of the image at `path`.
void damageFile(const QString &path, const QList<Region> &regions, const Damage &damage, uint32_t seed)
{
    std::mt19937 rng(seed);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (const Region &r : regions) {
        f.seek(r.offset);
        QByteArray bytes = f.read(r.length);
        damage(bytes, rng);
        f.seek(r.offset);
        f.write(bytes);
    }
}

struct Variant {
    const char *name;
    QList<Region> Layout::*regions;
    Damage damage;
    bool searchLost; // also run the disk line (lost-partition search)
};

QList<Variant> variants()
{
    return {
        {"zeroed tables", &Layout::tables, [](QByteArray &b, std::mt19937 &) { b.fill('\0'); }, true},
        {"flipped tables", &Layout::tables, [](QByteArray &b, std::mt19937 &g) { flipBytes(b, g, 24); }, false},
        {"random table bytes", &Layout::tables, [](QByteArray &b, std::mt19937 &g) { randomBytes(b, g, 40); }, false},
        {"zeroed boot sectors", &Layout::boots, [](QByteArray &b, std::mt19937 &) { b.fill('\0'); }, false},
        {"flipped boot sectors", &Layout::boots, [](QByteArray &b, std::mt19937 &g) { flipBytes(b, g, 12); }, false},
        {"zeroed $MFT sectors", &Layout::mfts, [](QByteArray &b, std::mt19937 &) { zeroEveryNthSector(b, 3, 1); }, false},
        {"zeroed $MFT records 0 and 5", &Layout::mfts,
         [](QByteArray &b, std::mt19937 &) {
             b.replace(0, 1024, QByteArray(1024, '\0'));
             b.replace(5 * 1024, 1024, QByteArray(1024, '\0'));
         },
         false},
        {"flipped $MFT", &Layout::mfts, [](QByteArray &b, std::mt19937 &g) { flipBytes(b, g, 400); }, false},
        {"random $MFT bytes", &Layout::mfts, [](QByteArray &b, std::mt19937 &g) { randomBytes(b, g, 400); }, false},
        {"flipped index records", &Layout::indexes, [](QByteArray &b, std::mt19937 &g) { flipBytes(b, g, 40); }, false},
        {"zeroed index sectors", &Layout::indexes, [](QByteArray &b, std::mt19937 &) { zeroEveryNthSector(b, 2, 1); },
         false},
    };
}

// While it lives, output files stop growing at the limit (a write past it fails) instead of
// filling the disk.
class OutputLimit {
public:
    OutputLimit()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit limit {rlim_t(kOutputLimit), saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~OutputLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    struct rlimit saved_ {};
};

// Output of one copy: its size must stay bounded.
qint64 largestFile(const QString &folder)
{
    qint64 largest = 0;
    const QStringList files = filesBelow(folder);
    for (const QString &f : files)
        largest = std::max(largest, QFileInfo(folder + QLatin1Char('/') + f).size());
    return largest;
}

void runDamaged(const char *image, int seeds)
{
    FixtureCopy pristine(QString::fromLatin1(image));
    if (!pristine.ok())
        GTEST_SKIP() << image << " missing";
    const Layout layout = layoutOf(pristine.path());
    for (const Variant &v : variants()) {
        const QList<Region> &regions = layout.*(v.regions);
        if (regions.isEmpty())
            continue;
        for (int seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(std::string(image) + ": " + v.name + " #" + std::to_string(seed));
            FixtureCopy copy(QString::fromLatin1(image));
            damageFile(copy.path(), regions, v.damage, uint32_t(seed));
            QTemporaryDir dest;
            RobustEngine e({copy.path()});
            const OutputLimit limit;
            runEveryOperation(e, dest.path(), v.searchLost, 200);
            EXPECT_LT(largestFile(dest.path()), kOutputLimit);
            EXPECT_EQ(e.platform.writableOpens, 0);
        }
    }
}

} // namespace

TEST(DamagedImages, Mbr) { runDamaged("mbr.img", 2); }
TEST(DamagedImages, Gpt) { runDamaged("gpt.img", 2); }
TEST(DamagedImages, NtfsTree) { runDamaged("ntfs-tree.img", 1); }
TEST(DamagedImages, NtfsDeleted) { runDamaged("ntfs-deleted.img", 2); }
TEST(DamagedImages, NtfsDamaged) { runDamaged("ntfs-damaged.img", 1); }
TEST(DamagedImages, NtfsReformatted) { runDamaged("ntfs-reformatted.img", 1); }
