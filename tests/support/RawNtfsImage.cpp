#include "RawNtfsImage.h"

#include "ntfs/DataRuns.h"

RawNtfsImage::RawNtfsImage(const QString &image, uint64_t startSector) : file_(image), start_(startSector * 512)
{
    uint8_t boot[512];
    if (!file_.open(QIODevice::ReadOnly) || !readBytes(start_, boot, sizeof boot))
        return;
    const ByteView b(boot, sizeof boot);
    const uint8_t spcByte = b.u8(13);
    const uint64_t spc = spcByte <= 0x80 ? spcByte : uint64_t(1) << (256 - spcByte);
    clusterSize_ = b.u16(11) * spc;
    const int8_t perRecord = int8_t(b.u8(0x40));
    recordSize_ = perRecord < 0 ? uint64_t(1) << -perRecord : uint64_t(perRecord) * clusterSize_;
    if (!b.equals(3, "NTFS    ", 8) || clusterSize_ == 0 || recordSize_ < 512 || recordSize_ > 65536)
        return;
    mftRuns_ = {{int64_t(b.u64(0x30)), (recordSize_ + clusterSize_ - 1) / clusterSize_}};
    recordCount_ = 1;
    const std::vector<uint8_t> zero = record(0);
    for (const ByteView &a : attributes(zero)) {
        if (a.u32(0) != 0x80 || a.u8(8) == 0)
            continue;
        mftRuns_.clear();
        recordCount_ = 0;
        for (const DataRun &r : decodeRunList(a, a.u16(0x20), SparseRuns::EndList)) {
            mftRuns_.push_back({r.lcn, r.length});
            recordCount_ += r.length * clusterSize_ / recordSize_;
        }
        ok_ = true;
    }
}

bool RawNtfsImage::readBytes(uint64_t offset, uint8_t *out, uint64_t length)
{
    return file_.seek(qint64(offset)) && file_.read(reinterpret_cast<char *>(out), qint64(length)) == qint64(length);
}

bool RawNtfsImage::readClusters(int64_t lcn, uint64_t count, uint8_t *out)
{
    return lcn >= 0 && readBytes(start_ + uint64_t(lcn) * clusterSize_, out, count * clusterSize_);
}

std::vector<uint8_t> RawNtfsImage::record(uint64_t n)
{
    std::vector<uint8_t> rec(recordSize_);
    uint64_t pos = n * recordSize_;
    bool read = false;
    for (const auto &[lcn, clusters] : mftRuns_) {
        const uint64_t bytes = clusters * clusterSize_;
        if (pos < bytes) {
            read = readBytes(start_ + uint64_t(lcn) * clusterSize_ + pos, rec.data(), recordSize_);
            break;
        }
        pos -= bytes;
    }
    const ByteView v(rec.data(), rec.size());
    if (!read || !v.equals(0, "FILE", 4))
        return {};
    const size_t usa = v.u16(4), count = v.u16(6);
    for (size_t i = 1; i < count && i * 512 <= rec.size(); ++i) {
        rec[i * 512 - 2] = v.u8(usa + 2 * i);
        rec[i * 512 - 1] = v.u8(usa + 2 * i + 1);
    }
    return rec;
}

std::vector<ByteView> RawNtfsImage::attributes(const std::vector<uint8_t> &record)
{
    std::vector<ByteView> out;
    const ByteView v(record.data(), record.size());
    size_t pos = v.u16(0x14);
    while (v.has(pos, 8) && v.u32(pos) != 0xFFFFFFFF && v.u32(pos + 4) >= 0x18 && v.has(pos, v.u32(pos + 4))) {
        out.push_back(v.sub(pos, v.u32(pos + 4)));
        pos += v.u32(pos + 4);
    }
    return out;
}

ByteView RawNtfsImage::residentValue(const ByteView &attribute)
{
    return attribute.sub(attribute.u16(0x14), attribute.u32(0x10));
}

QString RawNtfsImage::path(uint64_t n)
{
    QString path;
    for (int depth = 0; depth < 64 && n != 5; ++depth) {
        const std::vector<uint8_t> rec = record(n);
        QString name;
        uint64_t parent = 5;
        for (const ByteView &a : attributes(rec)) {
            const ByteView fn = residentValue(a);
            if (a.u32(0) != 0x30 || fn.u8(0x41) == 2)
                continue;
            name.clear();
            for (size_t i = 0; i < fn.u8(0x40); ++i)
                name += QChar(fn.u16(0x42 + 2 * i));
            parent = fn.u64(0) & 0xFFFFFFFFFFFFull;
            break;
        }
        if (name.isEmpty())
            return {};
        path = path.isEmpty() ? name : name + QLatin1Char('/') + path;
        n = parent;
    }
    return path;
}
