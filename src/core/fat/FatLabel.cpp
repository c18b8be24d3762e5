#include "fat/FatLabel.h"

#include "fat/FatBootSector.h"
#include "util/ByteView.h"

#include <QSet>
#include <cstring>
#include <QTextCodec>

namespace {

// One 512-byte sector at disk byte `offset`; zeros when it cannot be read.
bool readSector(const FatRead &read, uint64_t offset, uint8_t *sector)
{
    if (read(offset, sector, 512))
        return true;
    std::memset(sector, 0, 512);
    return false;
}

constexpr uint64_t kSector = 512;
constexpr int kEntriesPerSector = 16;
// Upper bound on the clusters of a root directory walk (a loop in the FAT ends it earlier).
constexpr int kMaxRootClusters = 65536;
// Upper bound on the directory sectors a label lookup reads (1 MiB of root directory: 32768
// entries; the label entry comes first on every volume a formatter makes): the disk list reads
// every volume's label, so a crafted boot sector must not make it read for hours.
constexpr uint64_t kMaxLabelSectors = 2048;
// exFAT clusters are at most 32 MiB: 2^16 sectors of 512 bytes (a larger shift is no exFAT volume).
constexpr uint32_t kMaxClusterShift = 16;

QString gbkText(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForName("GBK");
    return codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

// Label bytes of a FAT directory entry: up to the first space, at most 11 bytes.
QString fatEntryLabel(ByteView entry)
{
    QByteArray bytes;
    for (int i = 0; i < 11; ++i) {
        const uint8_t c = entry.u8(size_t(i));
        if (c == 0x20)
            break;
        bytes.append(char(c));
    }
    return gbkText(bytes);
}

// Looks for a live volume-label entry in one 512-byte directory sector.
bool findFatLabelIn(const uint8_t *sector, QString &label)
{
    ByteView s(sector, kSector);
    for (int i = 0; i < kEntriesPerSector; ++i) {
        ByteView entry = s.sub(size_t(i) * 32, 32);
        if (entry.u8(0) != 0xE5 && entry.u8(11) == 0x08) {
            label = fatEntryLabel(entry);
            return true;
        }
    }
    return false;
}

// Next cluster of `cluster` from the FAT that starts at `fatStart`.
uint32_t nextCluster(const FatRead &read, uint64_t fatStart, uint32_t cluster)
{
    uint8_t sector[kSector];
    if (!readSector(read, (fatStart + cluster / 128) * kSector, sector))
        return 0;
    return ByteView(sector, kSector).u32((cluster % 128) * 4);
}

QString fat32Label(const FatRead &read, uint64_t start, const FatBpb &boot)
{
    const uint32_t spc = boot.sectorsPerCluster;
    const uint64_t fatStart = start + boot.reservedSectors;
    const uint64_t fatSectors = boot.fatSectors32;
    const uint64_t dataStart = fatStart + uint64_t(boot.fatCount) * fatSectors;
    const uint64_t entries = fatSectors * 128;
    uint8_t sector[kSector];
    QSet<uint32_t> visited;
    uint32_t k = boot.rootCluster;
    uint64_t budget = kMaxLabelSectors;
    for (int step = 0; step < kMaxRootClusters && budget > 0 && !visited.contains(k); ++step) {
        visited.insert(k);
        const uint64_t first = dataStart + (uint64_t(k) - 2) * spc;
        for (uint32_t i = 0; i < spc && k >= 2 && budget > 0; ++i, --budget) {
            QString label;
            if (readSector(read, (first + i) * kSector, sector) && findFatLabelIn(sector, label))
                return label;
        }
        const uint32_t n = nextCluster(read, fatStart, k);
        budget -= budget > 0; // the FAT sector read counts too
        if (n <= 2 || n == 0x0FFFFFFF || n >= entries)
            break;
        k = n;
    }
    return {};
}

// FAT12/16: the root directory is a fixed area after the FATs.
QString fat16Label(const FatRead &read, uint64_t start, const FatBpb &boot)
{
    const uint64_t rootStart = start + boot.reservedSectors + uint64_t(boot.fatCount) * boot.fatSectors16;
    const uint64_t rootSectors = (uint64_t(boot.rootEntries) * 32 + kSector - 1) / kSector;
    uint8_t sector[kSector];
    for (uint64_t i = 0; i < rootSectors && i < kMaxLabelSectors; ++i) {
        QString label;
        if (readSector(read, (rootStart + i) * kSector, sector) && findFatLabelIn(sector, label))
            return label;
    }
    return {};
}

// Applies every exFAT label entry (type 0x83) of one directory sector; the last one wins.
void takeExfatLabels(const uint8_t *sector, QString &label)
{
    ByteView s(sector, kSector);
    for (int i = 0; i < kEntriesPerSector; ++i) {
        ByteView entry = s.sub(size_t(i) * 32, 32);
        if (entry.u8(0) != 0x83)
            continue;
        QString text;
        for (int c = 0; c < 11; ++c) {
            const uint16_t unit = entry.u16(2 + size_t(c) * 2);
            if (unit == 0)
                break;
            text.append(QChar(unit));
        }
        label = text;
    }
}

QString exfatLabel(const FatRead &read, uint64_t start, const ExfatBootFields &boot)
{
    const uint64_t fatStart = start + boot.fatOffset;
    const uint64_t entries = uint64_t(boot.fatLength) * 128;
    const uint64_t heap = start + boot.heapOffset;
    const uint32_t shift = boot.sectorsPerClusterShift;
    QString label;
    uint8_t sector[kSector];
    QSet<uint32_t> visited;
    uint32_t k = boot.rootCluster;
    uint64_t budget = kMaxLabelSectors;
    for (int step = 0; step < kMaxRootClusters && budget > 0 && !visited.contains(k); ++step) {
        visited.insert(k);
        if (shift <= kMaxClusterShift && k >= 2) {
            const uint64_t spc = uint64_t(1) << shift;
            const uint64_t first = heap + (uint64_t(k) - 2) * spc;
            for (uint64_t i = 0; i < spc && budget > 0; ++i, --budget)
                if (readSector(read, (first + i) * kSector, sector))
                    takeExfatLabels(sector, label);
        }
        const uint32_t n = nextCluster(read, fatStart, k);
        budget -= budget > 0; // the FAT sector read counts too
        if (n < 5 || n == 0xFFFFFFFF || n >= entries)
            break;
        k = n;
    }
    return label.isEmpty() ? QStringLiteral("本地磁盘") : label;
}

} // namespace

QString readFatVolumeLabel(const FatRead &read, uint64_t startSector)
{
    uint8_t boot[kSector];
    if (!readSector(read, startSector * kSector, boot))
        return {};
    ByteView b(boot, kSector);
    if (b.u8(0) != 0xEB || b.u8(2) != 0x90)
        return {};
    switch (b.u8(1)) {
    case 0x58:
        return fat32Label(read, startSector, decodeFatBpb(b));
    case 0x3C:
        return fat16Label(read, startSector, decodeFatBpb(b));
    case 0x76:
        return b.equals(3, "EXFAT", 5) ? exfatLabel(read, startSector, decodeExfatBootFields(b)) : QString();
    default:
        return {};
    }
}
