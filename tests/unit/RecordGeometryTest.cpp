// MFT records of 4096 bytes (volumes with 4096-byte sectors): placed every eight sectors, their
// update sequence restored every 512 bytes, attributes past the first 1024 bytes reachable; the
// same bytes through the shared state, the volume value and the sequential reader.
#include "NtfsBuilder.h"
#include "TestSupport.h"

#include "deleted/MftSequentialReader.h"
#include "session/RawReader.h"
#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"
#include "ntfs/MftRecord.h"
#include "ntfs/Volume.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"
#include "state/RecoveryVolume.h"

#include <gtest/gtest.h>

using namespace ntfsb;

namespace {

constexpr int kBig = 4096;
constexpr int kDataAt = 0x9E0; // the $DATA value covers the stride end at 0x9FE

// Attribute of `type` with a resident `value`, `length` bytes long (multiple of 8).
QByteArray residentAttribute(uint32_t type, const QByteArray &value, int length)
{
    QByteArray a(length, '\0');
    auto put32 = [&a](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            a[at + i] = char(v >> (8 * i));
    };
    put32(0, type);
    put32(4, uint32_t(length));
    put32(0x10, uint32_t(value.size()));
    a[0x14] = 0x18;
    a.replace(0x18, value.size(), value);
    return a;
}

// Record n as the engine sees it: $STANDARD_INFORMATION and $FILE_NAME, a filler up to 0x9E0, a
// resident $DATA holding `value`, the end marker; update sequence array at 0x30 of nine entries.
QByteArray bigRecordImage(uint32_t n, const QByteArray &value)
{
    RecordBuilder b(n, 1);
    b.firstAttributeAt(0x48).standardInformation();
    FileNameSpec fn;
    fn.name = QStringLiteral("big-%1").arg(n);
    b.fileName(fn);
    const int fillerAt = b.nextOffset();
    QByteArray image = b.image();
    image.resize(kBig);
    image[0x06] = 9;                          // update sequence entries: one per 512 bytes, and the USN
    image[0x1C] = 0;                          // allocated size 4096
    image[0x1D] = 0x10;
    image.replace(fillerAt, kDataAt - fillerAt, residentAttribute(0x40, {}, kDataAt - fillerAt));
    image.replace(kDataAt, 0x60, residentAttribute(attrData, value, 0x60));
    image.replace(kDataAt + 0x60, 4, QByteArray(4, char(0xFF)));
    return image;
}

QByteArray valueBytes()
{
    QByteArray v;
    for (int i = 0; i < 64; ++i)
        v.append(char(0xA0 + i));
    return v;
}

} // namespace

TEST(RecordGeometry, FourKibRecordsReadWholeThroughEveryReader)
{
    // $MFT run at sector 16 of four 4 KiB records: record n at sector 16 + 8n.
    DiskImage disk(64);
    const QByteArray value = valueBytes();
    QByteArray images[4];
    for (uint32_t n = 0; n < 4; ++n) {
        images[n] = bigRecordImage(n, value);
        disk.put(16 + 8 * n, withUpdateSequence(images[n], 0x0777, 0x30));
    }
    TempDisk file(disk.bytes());
    TestEngine engine({file.path()});
    Recovery &r = engine.r;
    ASSERT_TRUE(openDevice(r, 0));
    r.mftRuns = {MftRun{16, 4}};
    r.mftRecordBytes = kBig;

    // The attribute walk reaches the $DATA past the 1000 positions of a 1024-byte record's preset.
    auto expectWhole = [&](const MftRecordImage &rec, uint32_t n) {
        ASSERT_EQ(rec.size, uint32_t(kBig));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(rec.bytes.data()), kBig).mid(0x48),
                  images[n].mid(0x48)) << "every stride end restored";
        const int data = findWithCursor(rec.view(), {attrData}, cursor::kWalker);
        ASSERT_EQ(data, kDataAt);
        const ByteView v = rec.view().sub(size_t(residentValuePos(rec.view(), data)), value.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size())), value);
    };

    MftRecordImage rec;
    ASSERT_TRUE(readMftRecord(r, 3, rec));
    EXPECT_EQ(rec.sector, 40u);
    expectWhole(rec, 3);
    {
        MftReadAhead ahead(r); // records served from a 64 KiB block
        ASSERT_TRUE(readMftRecord(r, 2, rec));
        expectWhole(rec, 2);
    }
    EXPECT_FALSE(readMftRecord(r, 4, rec)) << "past the run";

    const RecoveryVolume volume(r, 0, 8);
    const RecordResult viaVolume = volume.volume().readRecord(1);
    ASSERT_TRUE(viaVolume.ok());
    EXPECT_EQ(viaVolume.diskOffset, (16u + 8u) * 512u);
    expectWhole(viaVolume.image, 1);

    int seen = 0;
    readMftSequentially(r, [&](uint8_t *raw, uint32_t) {
        MftRecordImage copy;
        copy.size = kBig;
        std::copy(raw, raw + kBig, copy.bytes.begin());
        ASSERT_TRUE(passesFullCheckAs(copy.view(), uint32_t(seen)));
        applyUpdateSequence(copy.bytes.data(), copy.size, UpdateSequenceKind::MftRecord);
        expectWhole(copy, uint32_t(seen));
        ++seen;
    });
    EXPECT_EQ(seen, 4);
}
