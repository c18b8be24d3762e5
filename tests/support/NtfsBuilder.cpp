#include "NtfsBuilder.h"

#include <QtGlobal>

namespace ntfsb {

void put16(QByteArray &b, int at, uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void put32(QByteArray &b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void put64(QByteArray &b, int at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void putBytes(QByteArray &b, int at, const QByteArray &bytes)
{
    if (b.size() < at + bytes.size())
        b.resize(at + bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        b[at + i] = bytes[i];
}

QByteArray utf16(const QString &text)
{
    QByteArray out(text.size() * 2, '\0');
    for (int i = 0; i < text.size(); ++i)
        put16(out, 2 * i, text[i].unicode());
    return out;
}

namespace {

int pad8(int n) { return (n + 7) & ~7; }

int bytesForUnsigned(uint64_t v)
{
    int n = 1;
    while (n < 8 && (v >> (8 * n)) != 0)
        ++n;
    return n;
}

int bytesForSigned(int64_t v)
{
    for (int n = 1; n < 8; ++n) {
        const int64_t lo = -(int64_t(1) << (8 * n - 1));
        const int64_t hi = (int64_t(1) << (8 * n - 1)) - 1;
        if (v >= lo && v <= hi)
            return n;
    }
    return 8;
}

} // namespace

QByteArray fileNameValue(const FileNameSpec &fields)
{
    QByteArray v(0x42, '\0');
    put64(v, 0x00, uint64_t(fields.parent) | (uint64_t(1) << 48));
    put64(v, 0x08, fields.created);
    put64(v, 0x10, fields.created);
    put64(v, 0x18, fields.created);
    put64(v, 0x20, fields.accessed);
    put64(v, 0x28, (fields.realSize + 4095) & ~uint64_t(4095));
    put64(v, 0x30, fields.realSize);
    v[0x40] = char(fields.nameLengthOverride >= 0 ? fields.nameLengthOverride : fields.name.size());
    v[0x41] = char(fields.nameSpace);
    v.append(utf16(fields.name));
    return v;
}

QByteArray runList(const std::vector<RunSpec> &runs, bool terminate)
{
    QByteArray out;
    for (const RunSpec &run : runs) {
        const int lb = run.lengthBytes ? run.lengthBytes : bytesForUnsigned(run.length);
        const int ob = run.offsetBytes < 0 ? 0 : (run.offsetBytes ? run.offsetBytes : bytesForSigned(run.delta));
        out.append(char((ob << 4) | lb));
        for (int i = 0; i < lb; ++i)
            out.append(char((run.length >> (8 * i)) & 0xFF));
        for (int i = 0; i < ob; ++i)
            out.append(char((uint64_t(run.delta) >> (8 * i)) & 0xFF));
    }
    if (terminate)
        out.append('\0');
    return out;
}

QByteArray indexEntry(uint32_t child, const FileNameSpec &key)
{
    const QByteArray k = fileNameValue(key);
    const int length = pad8(0x10 + k.size());
    QByteArray e(length, '\0');
    put64(e, 0, uint64_t(child) | (uint64_t(1) << 48));
    put16(e, 8, uint16_t(length));
    put16(e, 0x0A, uint16_t(k.size()));
    putBytes(e, 0x10, k);
    return e;
}

QByteArray indexEndEntry()
{
    QByteArray e(0x10, '\0');
    put16(e, 8, 0x10);
    put32(e, 0x0C, 2);
    return e;
}

QByteArray indexRootValue(const std::vector<QByteArray> &entries, bool hasSubnodes)
{
    QByteArray body;
    for (const QByteArray &e : entries)
        body.append(e);
    body.append(indexEndEntry());
    QByteArray v(0x20, '\0');
    put32(v, 0x00, 0x30);
    put32(v, 0x04, 1);
    put32(v, 0x08, 4096);
    v[0x0C] = 1;
    put32(v, 0x10, 0x10);
    put32(v, 0x14, uint32_t(0x10 + body.size()));
    put32(v, 0x18, uint32_t(0x10 + body.size()));
    put32(v, 0x1C, hasSubnodes ? 1 : 0);
    v.append(body);
    return v;
}

QByteArray withUpdateSequence(const QByteArray &image, uint16_t usn, int arrayOffset)
{
    QByteArray out = image;
    const int sectors = image.size() / 512;
    put16(out, arrayOffset, usn);
    for (int k = 1; k <= sectors; ++k) {
        const int end = 512 * k - 2;
        out[arrayOffset + 2 * k] = image[end];
        out[arrayOffset + 2 * k + 1] = image[end + 1];
        put16(out, end, usn);
    }
    return out;
}

QByteArray indexRecord(const std::vector<QByteArray> &entries, uint16_t usn, uint64_t vcn)
{
    QByteArray b(4096, '\0');
    putBytes(b, 0, "INDX");
    put16(b, 0x04, 0x28);
    put16(b, 0x06, 9);
    put64(b, 0x10, vcn);
    int pos = 0x40;
    for (const QByteArray &e : entries) {
        putBytes(b, pos, e);
        pos += e.size();
    }
    putBytes(b, pos, indexEndEntry());
    pos += 0x10;
    b.resize(4096);
    put32(b, 0x18, 0x40 - 0x18);
    put32(b, 0x1C, uint32_t(pos - 0x18));
    put32(b, 0x20, 4096 - 0x18);
    return withUpdateSequence(b, usn, 0x28);
}

QByteArray attributeListValue(const std::vector<std::pair<uint32_t, uint32_t>> &entries)
{
    QByteArray v;
    for (const auto &e : entries) {
        QByteArray one(0x20, '\0');
        put32(one, 0x00, e.first);
        put16(one, 0x04, 0x20);
        put64(one, 0x10, uint64_t(e.second) | (uint64_t(1) << 48));
        v.append(one);
    }
    return v;
}

RecordBuilder::RecordBuilder(uint32_t number, uint16_t flags, uint16_t usn) : bytes_(1024, '\0'), usn_(usn)
{
    putBytes(bytes_, 0, "FILE");
    put16(bytes_, 0x04, 0x30);
    put16(bytes_, 0x06, 3);
    put16(bytes_, 0x10, 1);
    put16(bytes_, 0x12, 1);
    put16(bytes_, 0x14, 0x38);
    put16(bytes_, 0x16, flags);
    put32(bytes_, 0x1C, 1024);
    put32(bytes_, 0x2C, number);
    put16(bytes_, 0x30, usn);
}

RecordBuilder &RecordBuilder::firstAttributeAt(int offset)
{
    pos_ = offset;
    put16(bytes_, 0x14, uint16_t(offset));
    return *this;
}

RecordBuilder &RecordBuilder::raw(const QByteArray &attribute)
{
    if (pos_ + attribute.size() > 1024)
        qWarning("RecordBuilder: attributes overflow the 1024-byte record (%d bytes)", pos_ + attribute.size());
    putBytes(bytes_, pos_, attribute);
    pos_ += attribute.size();
    bytes_.resize(1024);
    return *this;
}

RecordBuilder &RecordBuilder::extensionOf(uint32_t base)
{
    put64(bytes_, 0x20, base | (uint64_t(1) << 48));
    return *this;
}

RecordBuilder &RecordBuilder::resident(uint32_t type, const QByteArray &value)
{
    const int length = pad8(0x18 + value.size());
    QByteArray a(length, '\0');
    put32(a, 0, type);
    put32(a, 4, uint32_t(length));
    put32(a, 0x10, uint32_t(value.size()));
    put16(a, 0x14, 0x18);
    putBytes(a, 0x18, value);
    a.resize(length);
    return raw(a);
}

RecordBuilder &RecordBuilder::nonResident(uint32_t type, const QByteArray &runs, uint64_t realSize)
{
    const int length = pad8(0x40 + runs.size());
    QByteArray a(length, '\0');
    put32(a, 0, type);
    put32(a, 4, uint32_t(length));
    a[8] = 1;
    put16(a, 0x20, 0x40);
    put64(a, 0x28, (realSize + 4095) & ~uint64_t(4095));
    put64(a, 0x30, realSize);
    put64(a, 0x38, realSize);
    putBytes(a, 0x40, runs);
    a.resize(length);
    return raw(a);
}

RecordBuilder &RecordBuilder::standardInformation() { return resident(0x10, QByteArray(0x48, '\0')); }

RecordBuilder &RecordBuilder::fileName(const FileNameSpec &fields) { return resident(0x30, fileNameValue(fields)); }

RecordBuilder &RecordBuilder::filler(int length)
{
    QByteArray a(length, '\0');
    put32(a, 0, 0x40);
    put32(a, 4, uint32_t(length));
    put32(a, 0x10, uint32_t(length - 0x18));
    put16(a, 0x14, 0x18);
    return raw(a);
}

RecordBuilder &RecordBuilder::end()
{
    QByteArray a(8, '\0');
    put32(a, 0, 0xFFFFFFFF);
    raw(a);
    put32(bytes_, 0x18, uint32_t(pos_));
    ended_ = true;
    return *this;
}

QByteArray RecordBuilder::image() const
{
    QByteArray b = bytes_;
    if (!ended_ && pos_ + 4 <= 1024)
        put32(b, pos_, 0xFFFFFFFF);
    b.resize(1024);
    // After the update sequence is applied the array holds the true sector-end bytes too.
    put16(b, 0x30, usn_);
    b[0x32] = b[0x1FE];
    b[0x33] = b[0x1FF];
    b[0x34] = b[0x3FE];
    b[0x35] = b[0x3FF];
    return b;
}

QByteArray RecordBuilder::onDisk() const { return withUpdateSequence(image(), usn_, 0x30); }

QByteArray bootSector(uint8_t sectorsPerCluster, uint64_t mftCluster, uint64_t totalSectors)
{
    QByteArray b(512, '\0');
    b[0] = char(0xEB);
    b[1] = 0x52;
    b[2] = char(0x90);
    putBytes(b, 3, "NTFS    ");
    put16(b, 11, 512);
    b[13] = char(sectorsPerCluster);
    put64(b, 0x28, totalSectors);
    put64(b, 0x30, mftCluster);
    put64(b, 0x38, 2);
    b[0x40] = char(0xF6);
    b[0x44] = 1;
    b[510] = 0x55;
    b[511] = char(0xAA);
    b.resize(512);
    return b;
}

DiskImage::DiskImage(uint64_t sectors) : bytes_(int(sectors * 512), '\0') {}

void DiskImage::put(uint64_t sector, const QByteArray &bytes)
{
    putBytes(bytes_, int(sector * 512), bytes);
}

} // namespace ntfsb
