#include "platform/images/QcowLayout.h"

#include "util/ByteView.h"

#include <QIODevice>
#include <algorithm>

namespace {

constexpr uint64_t kOffsetMask = 0x00FFFFFFFFFFFE00ull; // host offset in a version 2/3 table entry
constexpr uint64_t kCompressedV1 = uint64_t(1) << 63;
constexpr uint64_t kCompressedV2 = uint64_t(1) << 62;
constexpr uint64_t kMostL1Bytes = uint64_t(32) << 20; // what QEMU itself opens
constexpr size_t kMostRanges = size_t(1) << 22;
constexpr uint64_t kL1Chunk = 8192; // entries read at a time
constexpr uint64_t kMostMediaBytes = uint64_t(1) << 60;

uint32_t be32(const ByteView &v, size_t o) { return __builtin_bswap32(v.u32(o)); }
uint64_t be64(const ByteView &v, size_t o) { return __builtin_bswap64(v.u64(o)); }

// What the header says of the tables.
struct Geometry {
    int version = 0;
    uint64_t clusterBytes = 0;
    uint64_t l2Entries = 0;
    uint64_t mediaSize = 0;
    uint64_t l1Offset = 0;
    uint64_t l1Entries = 0;
    uint64_t l2Bytes() const { return l2Entries * 8; }
    uint64_t bytesPerL2() const { return l2Entries * clusterBytes; }
    // The host cluster of an L2 entry; 0 when the library reads nothing from the file for it
    // (unallocated, zeros, or compressed: those reads fail cleanly past the end).
    uint64_t dataCluster(uint64_t entry) const
    {
        if (version == 1)
            return entry & kCompressedV1 ? 0 : entry;
        return entry & kCompressedV2 ? 0 : entry & kOffsetMask;
    }
    uint64_t l2Table(uint64_t l1Entry) const { return version == 1 ? l1Entry : l1Entry & kOffsetMask; }
};

QByteArray readAt(QIODevice &file, uint64_t offset, uint64_t length)
{
    if (!file.seek(qint64(offset)))
        return {};
    return file.read(qint64(length));
}

QString readGeometry(QIODevice &file, uint64_t fileSize, Geometry &g)
{
    const QByteArray head = readAt(file, 0, 72);
    const ByteView v(head.constData(), size_t(head.size()));
    g.version = int(be32(v, 4));
    if (head.size() < (g.version == 1 ? 48 : 72) || !v.equals(0, "QFI\xFB", 4))
        return QStringLiteral("damaged image: its header cannot be read");
    g.mediaSize = be64(v, 24);
    if (g.mediaSize > kMostMediaBytes)
        return QStringLiteral("damaged image: its disk claims %1 bytes").arg(g.mediaSize);
    if (g.version == 1) {
        const int clusterBits = v.u8(32), l2Bits = v.u8(33);
        if (clusterBits < 9 || clusterBits > 16 || l2Bits < 6 || l2Bits > 13)
            return QStringLiteral("damaged image: clusters of 2^%1 bytes, tables of 2^%2 entries").arg(clusterBits).arg(l2Bits);
        g.clusterBytes = uint64_t(1) << clusterBits;
        g.l2Entries = uint64_t(1) << l2Bits;
        g.l1Offset = be64(v, 40);
        const int shift = clusterBits + l2Bits;
        g.l1Entries = (g.mediaSize >> shift) + ((g.mediaSize & ((uint64_t(1) << shift) - 1)) ? 1 : 0);
    } else {
        const uint32_t clusterBits = be32(v, 20);
        if (clusterBits < 9 || clusterBits > 21)
            return QStringLiteral("damaged image: clusters of 2^%1 bytes").arg(clusterBits);
        g.clusterBytes = uint64_t(1) << clusterBits;
        g.l2Entries = g.clusterBytes / 8;
        g.l1Entries = be32(v, 36);
        g.l1Offset = be64(v, 40);
    }
    if (g.l1Entries > kMostL1Bytes / 8)
        return QStringLiteral("damaged image: its L1 table claims %1 entries").arg(g.l1Entries);
    if (g.l1Offset > fileSize || g.l1Entries * 8 > fileSize - g.l1Offset)
        return QStringLiteral("damaged image: its L1 table runs past the end of the file");
    return {};
}

// Entry runs [first, end) of one L2 table whose data clusters run past the end of the file.
using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

Runs runsPastTheEnd(const Geometry &g, const QByteArray &table, uint64_t fileSize)
{
    const ByteView v(table.constData(), size_t(table.size()));
    Runs runs;
    for (uint32_t j = 0; j < g.l2Entries; ++j) {
        const uint64_t host = g.dataCluster(be64(v, size_t(j) * 8));
        if (host == 0 || (host <= fileSize && g.clusterBytes <= fileSize - host))
            continue;
        if (!runs.empty() && runs.back().second == j)
            runs.back().second = j + 1;
        else
            runs.emplace_back(j, j + 1);
    }
    return runs;
}

class Checker {
public:
    Checker(QIODevice &file, const Geometry &g, uint64_t fileSize) : file_(file), g_(g), fileSize_(fileSize) {}

    QcowLayout run()
    {
        const std::vector<uint64_t> l1 = readL1();
        if (!layout_.fault.isEmpty())
            return std::move(layout_);
        std::vector<uint64_t> tables;
        for (const uint64_t e : l1)
            if (tableInFile(e))
                tables.push_back(g_.l2Table(e));
        std::sort(tables.begin(), tables.end());
        tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
        std::vector<Runs> runs(tables.size());
        for (size_t t = 0; t < tables.size(); ++t) {
            const QByteArray table = readAt(file_, tables[t], g_.l2Bytes());
            if (uint64_t(table.size()) != g_.l2Bytes()) {
                setFault(QStringLiteral("damaged image: the L2 table at byte %1 cannot be read").arg(tables[t]));
                return std::move(layout_);
            }
            runs[t] = runsPastTheEnd(g_, table, fileSize_);
        }
        for (uint64_t i = 0; i < l1.size() && layout_.fault.isEmpty(); ++i) {
            const uint64_t base = i * g_.bytesPerL2();
            if (g_.l2Table(l1[i]) == 0)
                continue;
            if (!tableInFile(l1[i])) {
                addRange(base, base + g_.bytesPerL2());
                continue;
            }
            const size_t t = size_t(std::lower_bound(tables.begin(), tables.end(), g_.l2Table(l1[i])) - tables.begin());
            for (const auto &run : runs[t])
                addRange(base + run.first * g_.clusterBytes, base + run.second * g_.clusterBytes);
        }
        return std::move(layout_);
    }

private:
    // The L1 entries that map the disk's bytes (no more than its size needs).
    std::vector<uint64_t> readL1()
    {
        const uint64_t needed = g_.mediaSize / g_.bytesPerL2() + 1;
        const uint64_t count = std::min(g_.l1Entries, needed);
        std::vector<uint64_t> l1;
        l1.reserve(size_t(count));
        for (uint64_t i = 0; i < count; i += kL1Chunk) {
            const uint64_t n = std::min(kL1Chunk, count - i);
            const QByteArray chunk = readAt(file_, g_.l1Offset + i * 8, n * 8);
            if (uint64_t(chunk.size()) != n * 8) {
                setFault(QStringLiteral("damaged image: its L1 table cannot be read"));
                return {};
            }
            const ByteView v(chunk.constData(), size_t(chunk.size()));
            for (uint64_t k = 0; k < n; ++k)
                l1.push_back(be64(v, size_t(k) * 8));
        }
        return l1;
    }

    // An L2 table wholly inside the file, at a cluster boundary (so tables never overlap).
    bool tableInFile(uint64_t l1Entry) const
    {
        const uint64_t at = g_.l2Table(l1Entry);
        return at != 0 && at % g_.clusterBytes == 0 && at <= fileSize_ && g_.l2Bytes() <= fileSize_ - at;
    }

    void addRange(uint64_t begin, uint64_t end)
    {
        end = std::min(end, g_.mediaSize);
        if (begin >= end || !layout_.fault.isEmpty())
            return;
        auto &ranges = layout_.unreadable;
        if (!ranges.empty() && ranges.back().second == begin) {
            ranges.back().second = end;
            return;
        }
        if (ranges.size() == kMostRanges) {
            setFault(QStringLiteral("damaged image: over %1 areas of its disk lie past the end of the file").arg(kMostRanges));
            return;
        }
        ranges.emplace_back(begin, end);
    }

    void setFault(const QString &why)
    {
        layout_.fault = why;
        layout_.unreadable.clear();
    }

    QIODevice &file_;
    const Geometry &g_;
    uint64_t fileSize_;
    QcowLayout layout_;
};

} // namespace

QcowLayout checkQcowLayout(QIODevice &file)
{
    const uint64_t fileSize = uint64_t(std::max<qint64>(0, file.size()));
    Geometry g;
    QcowLayout layout;
    layout.fault = readGeometry(file, fileSize, g);
    if (!layout.fault.isEmpty())
        return layout;
    return Checker(file, g, fileSize).run();
}
