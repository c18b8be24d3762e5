// The LZNT1 reader, the stream and reparse-point decoders on volumes made by mkntfs and the ntfs-3g
// mount: every compressed file (live and deleted) gives the bytes the mount read back; named
// streams, links and placeholders decode as the fixture script made them.
#include "OutputSupport.h"
#include "RawNtfsImage.h"

#include "ntfs/DataRuns.h"
#include "ntfs/DataStreams.h"
#include "ntfs/Lznt1.h"
#include "ntfs/ReparsePoint.h"

#include <QCryptographicHash>
#include <QHash>

#include <gtest/gtest.h>

namespace {

QHash<QString, ManifestRow> rowsByPath(const QString &fixture)
{
    QHash<QString, ManifestRow> rows;
    for (const ManifestRow &r : readManifest(fixture))
        rows.insert(r.path, r);
    return rows;
}

ByteView unnamedData(const std::vector<ByteView> &attributes)
{
    for (const ByteView &a : attributes)
        if (a.u32(0) == 0x80 && a.u8(9) == 0)
            return a;
    return {};
}

TEST(RealNtfsDecoders, CompressedFilesGiveWhatTheMountRead)
{
    const QHash<QString, ManifestRow> rows = rowsByPath("ntfs-compressed");
    ASSERT_FALSE(rows.isEmpty());
    RawNtfsImage volume(fixturePath("ntfs-compressed.img"), rows.begin()->volumeStart);
    ASSERT_TRUE(volume.ok());
    int checked = 0, deleted = 0, stored = 0, compressed = 0, sparse = 0;
    for (uint64_t n = 16; n < volume.recordCount(); ++n) {
        const std::vector<uint8_t> rec = volume.record(n);
        const ByteView data = unnamedData(RawNtfsImage::attributes(rec));
        const std::optional<DataStream> s = decodeDataStream(data);
        if (!s || !s->compressed || s->resident)
            continue;
        const QString path = volume.path(n);
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(rows.contains(path));
        CompressedData file;
        file.runs = decodeRunList(data, data.u16(0x20), SparseRuns::Keep);
        file.clusterSize = volume.clusterSize();
        file.unitShift = s->compressionUnitShift;
        file.dataSize = s->size;
        file.initializedSize = s->initializedSize;
        QCryptographicHash sha(QCryptographicHash::Sha256);
        const CompressedReadResult r = readCompressedData(
            file, [&](int64_t lcn, uint64_t count, uint8_t *out) { return volume.readClusters(lcn, count, out); },
            [&](uint64_t, const uint8_t *bytes, size_t length) {
                sha.addData(bytes ? QByteArray(reinterpret_cast<const char *>(bytes), int(length)) : QByteArray(int(length), '\0'));
                return true;
            });
        EXPECT_TRUE(r.complete());
        EXPECT_EQ(sha.result().toHex(), rows[path].sha256.toLatin1());
        ++checked;
        deleted += rows[path].state == "deleted";
        // the shapes of units the file holds
        for (uint64_t unit = 0, vcn = 0; unit * 16 < (s->size + file.clusterSize - 1) / file.clusterSize; ++unit) {
            uint64_t real = 0;
            for (const DataRun &run : file.runs) {
                const uint64_t from = std::max(vcn, unit * 16), to = std::min(vcn + run.length, unit * 16 + 16);
                if (!run.sparse && from < to)
                    real += to - from;
                vcn += run.length;
            }
            vcn = 0;
            stored += real == 16, compressed += real > 0 && real < 16, sparse += real == 0;
        }
    }
    EXPECT_GE(checked, 8);
    EXPECT_EQ(deleted, 1);
    EXPECT_GT(stored, 0);
    EXPECT_GT(compressed, 0);
    EXPECT_GT(sparse, 0);
}

TEST(RealNtfsDecoders, StreamsLinksAndPlaceholders)
{
    const QHash<QString, ManifestRow> rows = rowsByPath("ntfs-shapes");
    ASSERT_FALSE(rows.isEmpty());
    RawNtfsImage volume(fixturePath("ntfs-shapes.img"), rows.begin()->volumeStart);
    ASSERT_TRUE(volume.ok());
    QHash<QString, ReparsePoint> reparse;
    QHash<QString, QString> interix;
    int streamsChecked = 0;
    for (uint64_t n = 16; n < volume.recordCount(); ++n) {
        const std::vector<uint8_t> rec = volume.record(n);
        const std::vector<ByteView> attributes = RawNtfsImage::attributes(rec);
        if (attributes.empty())
            continue;
        const QString path = volume.path(n);
        std::vector<ByteView> data;
        for (const ByteView &a : attributes) {
            if (a.u32(0) == 0xC0)
                reparse.insert(path, decodeReparsePoint(RawNtfsImage::residentValue(a)));
            if (a.u32(0) == 0x80)
                data.push_back(a);
        }
        const ByteView unnamed = unnamedData(attributes);
        if (unnamed.size() && unnamed.u8(8) == 0 && !interixLinkTarget(RawNtfsImage::residentValue(unnamed)).isEmpty())
            interix.insert(path, interixLinkTarget(RawNtfsImage::residentValue(unnamed)));
        for (const DataStream &s : namedStreams(data)) {
            const QString name = path + ":" + s.name;
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(rows.contains(name));
            EXPECT_EQ(rows[name].kind, "stream");
            EXPECT_EQ(qint64(s.size), rows[name].size);
            ++streamsChecked;
        }
    }
    EXPECT_EQ(streamsChecked, 3);
    for (const char *link : {"links/win-relative", "links/win-absolute", "links/junction"}) {
        SCOPED_TRACE(link);
        ASSERT_TRUE(reparse.contains(link));
        EXPECT_TRUE(reparse[link].isLink());
        EXPECT_EQ(reparse[link].target, rows[link].originalPath);
    }
    EXPECT_EQ(reparse["links/junction"].kind, ReparseKind::MountPoint);
    EXPECT_TRUE(reparse["links/win-relative"].relative);
    EXPECT_EQ(linuxLinkTarget(reparse["links/win-relative"]), "../报告/年度报告.bin");
    EXPECT_EQ(reparse["placeholders/dedup.bin"].kind, ReparseKind::Dedup);
    EXPECT_EQ(reparse["placeholders/cloud.bin"].kind, ReparseKind::Cloud);
    EXPECT_EQ(interix.value("links/interix-link"), rows["links/interix-link"].originalPath);
    EXPECT_EQ(interix.size(), 1);
}

} // namespace
