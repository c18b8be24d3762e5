// Record headers as other writers leave them: the update sequence array where the header's own
// offset and count say (0x30 after the record number, or 0x2A in the older layout that has no
// number), checked before it is trusted; index records alike.
#include "NtfsBuilder.h"

#include "ntfs/IndexEntry.h"
#include "ntfs/MftRecord.h"

#include <gtest/gtest.h>

using namespace ntfsb;

namespace {

constexpr uint16_t kUsn = 0x0707;

ByteView viewOf(const QByteArray &b) { return ByteView(b.constData(), size_t(b.size())); }

// A file record whose resident $DATA of 'x' bytes covers the end of its first sector.
RecordBuilder sampleRecord(uint32_t number, const QString &name)
{
    RecordBuilder b(number, 1, kUsn);
    b.standardInformation().fileName({5, name}).resident(0x80, QByteArray(500, 'x'));
    return b;
}

// The image of `b` (update sequence applied) in the older layout: attributes 8 bytes lower, the
// array at 0x2A, no record number.
QByteArray olderLayoutImage(const RecordBuilder &b)
{
    QByteArray image = b.image();
    image.remove(0x30, 8);
    image.append(QByteArray(8, '\0'));
    put16(image, 0x04, 0x2A);
    put16(image, 0x14, 0x30);
    put16(image, 0x2A, kUsn);
    image[0x2C] = image[0x1FE];
    image[0x2D] = image[0x1FF];
    image[0x2E] = image[0x3FE];
    image[0x2F] = image[0x3FF];
    return image;
}

QByteArray onDiskOlderLayout(const RecordBuilder &b) { return withUpdateSequence(olderLayoutImage(b), kUsn, 0x2A); }

// applyUpdateSequence on a copy; the result and the bytes after it.
std::pair<bool, QByteArray> applied(QByteArray bytes, UpdateSequenceKind kind)
{
    const bool ok = applyUpdateSequence(reinterpret_cast<uint8_t *>(bytes.data()), size_t(bytes.size()), kind);
    return {ok, bytes};
}

TEST(RecordLayout, BothLayoutsRestoreTheirSectorEndsFromTheHeadersArray)
{
    const RecordBuilder record = sampleRecord(77, QStringLiteral("a.txt"));
    const struct {
        const char *what;
        QByteArray onDisk;
        QByteArray image;
        bool numbered;
    } layouts[] = {
        {"array at 0x30 after the number", record.onDisk(), record.image(), true},
        {"older layout: array at 0x2A, no number", onDiskOlderLayout(record), olderLayoutImage(record), false},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.what);
        const ByteView raw = viewOf(l.onDisk);
        EXPECT_TRUE(passesFullCheck(raw));
        EXPECT_TRUE(passesQuickCheck(raw));
        EXPECT_EQ(carriesRecordNumber(raw), l.numbered);
        EXPECT_TRUE(passesFullCheckAs(raw, 77));
        // Without a number the record is taken for the one its place names.
        EXPECT_EQ(passesFullCheckAs(raw, 78), !l.numbered);
        EXPECT_EQ(recordNumberAt(raw, 500), l.numbered ? 77u : 500u);
        const auto [ok, bytes] = applied(l.onDisk, UpdateSequenceKind::MftRecord);
        EXPECT_TRUE(ok);
        EXPECT_EQ(bytes, l.image);
        EXPECT_EQ(bytes[0x1FE], 'x');
    }
}

TEST(RecordLayout, AHeaderNamingNoSoundArrayFailsEveryCheckAndIsLeftAlone)
{
    const QByteArray sound = onDiskOlderLayout(sampleRecord(77, QStringLiteral("a.txt")));
    const struct {
        const char *what;
        int at;
        uint16_t value;
    } cases[] = {
        {"odd offset", 0x04, 0x2B},
        {"offset inside the fixed header fields", 0x04, 0x28},
        {"array running into the first attribute", 0x04, 0x2E},
        {"offset past the record", 0x04, 0xFFF0},
        {"count of a 512-byte record", 0x06, 2},
        {"count of a 2048-byte record", 0x06, 5},
        {"no entries", 0x06, 0},
        {"first attribute inside the array", 0x14, 0x2C},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = sound;
        put16(bytes, c.at, c.value);
        EXPECT_FALSE(passesFullCheck(viewOf(bytes)));
        EXPECT_FALSE(passesQuickCheck(viewOf(bytes)));
        const auto [ok, after] = applied(bytes, UpdateSequenceKind::MftRecord);
        EXPECT_FALSE(ok);
        EXPECT_EQ(after, bytes);
    }
    // The USN must still match the first sector's end.
    QByteArray torn = sound;
    put16(torn, 0x1FE, kUsn + 1);
    EXPECT_FALSE(passesFullCheck(viewOf(torn)));
    // A record's first sector alone (the lost-partition search reads single sectors) is checked
    // for any supported record size.
    EXPECT_TRUE(passesFullCheck(viewOf(sound.left(512))));
}

TEST(RecordLayout, SystemRecordsOfTheOlderLayoutAreKnownByTheirNames)
{
    const struct {
        const char *name;
        uint32_t asRecord;
        bool passes;
    } cases[] = {
        {"$MFT", 0, true}, {".", 5, true}, {"$Bitmap", 6, true}, {"$MFTMirr", 0, false},
        {"notes.txt", 5, false}, {"notes.txt", 64, true}, {"$MFT", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(c.asRecord));
        const QByteArray disk = onDiskOlderLayout(sampleRecord(3, QString::fromLatin1(c.name)));
        EXPECT_EQ(passesQuickCheckAs(viewOf(disk), c.asRecord), c.passes);
        EXPECT_EQ(passesFullCheckAs(viewOf(disk.left(512)), c.asRecord), c.passes);
    }
}

TEST(RecordLayout, IndexRecordsTakeTheirArrayFromTheHeaderToo)
{
    const QByteArray block = indexRecord({indexEntry(70, {5, QStringLiteral("x.txt")})}, 0x0404);
    EXPECT_TRUE(isIndexRecord(viewOf(block)));
    const struct {
        const char *what;
        int at;
        uint16_t value;
    } broken[] = {
        {"count of a 2048-byte block", 0x06, 5},
        {"odd offset", 0x04, 0x29},
        {"array over the first entry", 0x04, 0x30},
        {"array inside the node header", 0x04, 0x20},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = block;
        put16(bytes, c.at, c.value);
        EXPECT_FALSE(isIndexRecord(viewOf(bytes)));
        EXPECT_FALSE(applied(bytes, UpdateSequenceKind::IndexRecord).first);
    }
}

} // namespace
