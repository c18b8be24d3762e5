// Verdicts on file contents: for each checked format a good sample made here (Qt's image writers,
// zlib, or byte by byte), and its damaged forms — cut, one flipped byte, a run of another file's
// bytes in the middle — with the verdict each must get.
#include "TestSupport.h"

#include "verify/Verdict.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <zlib.h>

#include <functional>
#include <random>

namespace {

// ---- samples -------------------------------------------------------------------------------

QImage photoLike(int width, int height, uint32_t seed)
{
    std::mt19937 rng(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int noise = int(rng() % 48);
            image.setPixel(x, y, qRgb((x * 255 / width + noise) % 256, (y * 255 / height + noise) % 256, (x ^ y) % 256));
        }
    return image;
}

QByteArray written(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format << writer.errorString().toStdString();
    return bytes;
}

QByteArray jpeg() { return written(photoLike(480, 360, 1), "jpg"); }
QByteArray progressiveJpeg() { return written(photoLike(480, 360, 2), "jpg", true); }
QByteArray png() { return written(photoLike(200, 150, 3), "png"); }
QByteArray bmp() { return written(photoLike(120, 90, 4), "bmp"); }
QByteArray tiff() { return written(photoLike(120, 90, 5), "tiff"); }

// Another file's bytes: the middle of a different photo's compressed data.
QByteArray foreignBytes(int length)
{
    static const QByteArray other = written(photoLike(400, 300, 99), "jpg");
    return other.mid(other.size() / 2, length);
}

void putBe16(QByteArray *b, uint32_t v) { b->append(char(v >> 8)).append(char(v)); }
void putBe32(QByteArray *b, uint32_t v) { putBe16(b, v >> 16); putBe16(b, v & 0xFFFF); }
void putLe16(QByteArray *b, uint32_t v) { b->append(char(v)).append(char(v >> 8)); }
void putLe32(QByteArray *b, uint32_t v) { putLe16(b, v & 0xFFFF); putLe16(b, v >> 16); }

QByteArray text(int lines)
{
    QByteArray t;
    for (int i = 0; i < lines; ++i)
        t += QStringLiteral("第%1行：磁盘上的文件恢复记录 record %1, cluster %2\n").arg(i).arg(i * 8).toUtf8();
    return t;
}

// A GIF of 256 colours: a comment, a graphic control block and a 100×80 image whose LZW codes
// are all literals (9 bits, a clear code every 254), then the trailer.
QByteArray gif()
{
    QByteArray g("GIF89a");
    putLe16(&g, 100);
    putLe16(&g, 80);
    g.append("\xF7\x00\x00", 3);
    for (int i = 0; i < 256; ++i)
        g.append(char(i)).append(char(255 - i)).append(char(i * 7));
    g.append("\x21\xFE\x0Bmade for it\x00", 15);
    g.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    g.append("\x2C\x00\x00\x00\x00", 5);
    putLe16(&g, 100);
    putLe16(&g, 80);
    g.append('\0').append('\x08');
    std::mt19937 rng(11);
    QByteArray codes;
    uint32_t bits = 0, held = 0;
    auto put = [&](uint32_t code) {
        bits |= code << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            codes.append(char(bits & 0xFF));
    };
    for (int i = 0; i < 100 * 80; ++i) {
        if (i % 254 == 0)
            put(256);
        put(rng() % 256);
    }
    put(257);
    if (held)
        codes.append(char(bits));
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        g.append(char(block.size())).append(block);
    }
    return g.append('\0').append('\x3B');
}

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

uint32_t crcOf(const QByteArray &data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// A ZIP of the given members, deflated except `stored`.
QByteArray zipOf(const std::vector<std::pair<QByteArray, QByteArray>> &members, const QByteArray &stored = {})
{
    QByteArray z, directory;
    for (const auto &[name, data] : members) {
        const bool store = name == stored;
        const QByteArray packed = store ? data : rawDeflate(data);
        QByteArray common;
        putLe16(&common, 20);
        putLe16(&common, 0);
        putLe16(&common, store ? 0 : 8);
        putLe32(&common, 0);
        putLe32(&common, crcOf(data));
        putLe32(&common, uint32_t(packed.size()));
        putLe32(&common, uint32_t(data.size()));
        putLe16(&common, uint32_t(name.size()));
        putLe16(&common, 0);
        const uint32_t local = uint32_t(z.size());
        z.append("PK\3\4", 4).append(common).append(name).append(packed);
        directory.append("PK\1\2", 4);
        putLe16(&directory, 20);
        directory.append(common);
        putLe16(&directory, 0);
        putLe16(&directory, 0);
        putLe16(&directory, 0);
        putLe32(&directory, 0);
        putLe32(&directory, local);
        directory.append(name);
    }
    const uint32_t at = uint32_t(z.size());
    z.append(directory).append("PK\5\6", 4);
    putLe32(&z, 0);
    putLe16(&z, uint32_t(members.size()));
    putLe16(&z, uint32_t(members.size()));
    putLe32(&z, uint32_t(directory.size()));
    putLe32(&z, at);
    putLe16(&z, 0);
    return z;
}

QByteArray zip()
{
    return zipOf({{"notes.txt", text(300)}, {"photo.jpg", jpeg().left(20000)}, {"more.txt", text(200)}}, "photo.jpg");
}

QByteArray docx()
{
    return zipOf({{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                  {"word/document.xml", "<w:document>" + text(400) + "</w:document>"},
                  {"docProps/app.xml", "<Properties/>"}});
}

// A PDF with a Flate-compressed page and a correct cross-reference table.
QByteArray pdf()
{
    QByteArray content;
    for (int i = 0; i < 300; ++i)
        content += "BT /F1 10 Tf 20 " + QByteArray::number(800 - i * 2) + " Td (line " + QByteArray::number(i * 7919 % 1000) + ") Tj ET\n";
    const QByteArray packed = qCompress(content).mid(4); // zlib stream after Qt's length prefix
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream",
    };
    QByteArray p("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << p.size();
        p += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = p.size();
    p += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        p += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    p += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return p;
}

QByteArray box(const char *type, const QByteArray &payload)
{
    QByteArray b;
    putBe32(&b, uint32_t(8 + payload.size()));
    return b.append(type, 4).append(payload);
}

QByteArray mp4()
{
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\1')) + box("trak", box("tkhd", QByteArray(84, '\2'))));
    return box("ftyp", QByteArray("isom\0\0\2\0isomiso2mp41", 20)) + moov + box("mdat", foreignBytes(30000));
}

// MPEG-1 layer III frames, 128 kbit/s at 44.1 kHz (417 bytes each), after an ID3v2 tag.
QByteArray mp3()
{
    QByteArray m("ID3\x03\x00\x00\x00\x00\x00\x17", 10);
    m.append("TIT2\x00\x00\x00\x0D\x00\x00\x00track title", 23);
    std::mt19937 rng(7);
    for (int i = 0; i < 80; ++i) {
        QByteArray frame("\xFF\xFB\x90\x00", 4);
        while (frame.size() < 417)
            frame.append(char(rng()));
        m.append(frame);
    }
    return m;
}

// Four pages of 1024 bytes: an empty table root on page 1, the rest filled.
QByteArray sqlite()
{
    QByteArray s("SQLite format 3\0", 16);
    putBe16(&s, 1024);
    s.append("\x01\x01\x00\x40\x20\x20", 6);
    putBe32(&s, 5);            // change counter
    putBe32(&s, 4);            // pages
    s.append(QByteArray(60, '\0'));
    putBe32(&s, 5);            // version valid for
    putBe32(&s, 3040001);
    s.append('\x0D').append(QByteArray(2, '\0'));
    s.append(QByteArray(2, '\0'));
    putBe16(&s, 1024);
    s.append(QByteArray(1024 - s.size(), '\0'));
    for (int page = 2; page <= 4; ++page)
        s.append(text(40).left(1024));
    return s;
}

// A compound file of 512-byte sectors: FAT in sector 0, directory in 1 (root and one stream of
// 8192 bytes in sectors 2..17).
QByteArray ole2()
{
    QByteArray o("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    o.append(QByteArray(16, '\0'));
    putLe16(&o, 0x3E);
    putLe16(&o, 3);
    putLe16(&o, 0xFFFE);
    putLe16(&o, 9);
    putLe16(&o, 6);
    o.append(QByteArray(10, '\0'));
    putLe32(&o, 1);            // FAT sectors
    putLe32(&o, 1);            // first directory sector
    putLe32(&o, 0);
    putLe32(&o, 4096);         // mini stream cutoff
    putLe32(&o, 0xFFFFFFFE);   // no mini FAT
    putLe32(&o, 0);
    putLe32(&o, 0xFFFFFFFE);   // no DIFAT sectors
    putLe32(&o, 0);
    putLe32(&o, 0);            // FAT in sector 0
    while (o.size() < 512)
        putLe32(&o, 0xFFFFFFFF);
    QByteArray fat;
    putLe32(&fat, 0xFFFFFFFD);
    putLe32(&fat, 0xFFFFFFFE);
    for (uint32_t s = 2; s < 17; ++s)
        putLe32(&fat, s + 1);
    putLe32(&fat, 0xFFFFFFFE);
    while (fat.size() < 512)
        putLe32(&fat, 0xFFFFFFFF);
    auto entry = [](const QString &name, uint8_t type, uint32_t start, uint32_t size) {
        QByteArray e(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
        e.append(QByteArray(64 - e.size(), '\0'));
        putLe16(&e, uint32_t(name.size() * 2 + 2));
        e.append(char(type)).append('\1');
        putLe32(&e, 0xFFFFFFFF);
        putLe32(&e, 0xFFFFFFFF);
        putLe32(&e, type == 5 ? 1 : 0xFFFFFFFF);
        e.append(QByteArray(116 - e.size(), '\0'));
        putLe32(&e, start);
        putLe32(&e, size);
        putLe32(&e, 0);
        return e;
    };
    QByteArray directory = entry("Root Entry", 5, 0xFFFFFFFE, 0) + entry("WordDocument", 2, 2, 8192);
    directory.append(QByteArray(512 - directory.size(), '\0'));
    return o + fat + directory + text(200).left(8192);
}

QByteArray utf16Text()
{
    const QString t = QString::fromUtf8(text(120));
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
}

// ---- damage --------------------------------------------------------------------------------

QByteArray cut(QByteArray b, double keep) { return b.left(int(b.size() * keep)); }

QByteArray flipped(QByteArray b, int at)
{
    b[at] = char(b[at] ^ 0xFF);
    return b;
}

QByteArray overwritten(QByteArray b, double at, int length)
{
    const int from = int(b.size() * at);
    return b.replace(from, length, foreignBytes(length));
}

struct Case {
    const char *name;
    std::function<QByteArray()> bytes;
    Verdict::Kind kind;
    const char *text;  // the verdict column
};

} // namespace

TEST(Verify, VerdictPerFormatAndDamage)
{
    ensureQtApp();
    using V = Verdict;
    const Case cases[] = {
        {"jpeg", jpeg, V::Ok, "完好"},
        {"jpeg cut", [] { return cut(jpeg(), 0.61); }, V::Damaged, "损坏:JPEG 数据在 100% 处中断"},
        {"jpeg flip", [] { return flipped(jpeg(), jpeg().size() / 2 + 2); }, V::Damaged, ""},
        {"jpeg run", [] { return overwritten(jpeg(), 0.5, 4096); }, V::Damaged, ""},
        {"jpeg progressive", progressiveJpeg, V::Ok, "完好"},
        {"jpeg progressive flip", [] { return flipped(progressiveJpeg(), progressiveJpeg().size() / 2 + 2); }, V::Damaged, "损坏:JPEG 数据损坏"},
        {"jpeg progressive cut", [] { return cut(progressiveJpeg(), 0.7); }, V::Damaged, ""},
        {"jpeg progressive run", [] { return overwritten(progressiveJpeg(), 0.5, 4096); }, V::Damaged, ""},
        {"png", png, V::Ok, "完好"},
        {"png cut", [] { return cut(png(), 0.5); }, V::Damaged, "损坏:PNG 数据在 100% 处中断"},
        {"png flip", [] { return flipped(png(), png().size() / 2); }, V::Damaged, ""},
        {"png run", [] { return overwritten(png(), 0.4, 2000); }, V::Damaged, ""},
        {"gif", gif, V::Ok, "完好"},
        {"gif cut", [] { return cut(gif(), 0.5); }, V::Damaged, "损坏:GIF 数据在 100% 处中断"},
        {"gif flip", [] { return flipped(gif(), gif().size() / 2 + 1); }, V::Damaged, ""},
        {"gif run", [] { return overwritten(gif(), 0.4, 300); }, V::Damaged, ""},
        {"bmp", bmp, V::Ok, "完好"},
        {"bmp cut", [] { return cut(bmp(), 0.8); }, V::Damaged, "损坏:BMP 数据在 100% 处中断"},
        {"bmp flip", [] { return flipped(bmp(), bmp().size() / 2); }, V::Ok, "完好"},
        {"bmp run", [] { return overwritten(bmp(), 0.4, 2000); }, V::Ok, "完好"},
        {"tiff", tiff, V::Ok, "完好"},
        {"tiff cut", [] { return cut(tiff(), 0.8); }, V::Damaged, ""},
        {"tiff flip", [] { return flipped(tiff(), tiff().size() / 2); }, V::Ok, "完好"},
        {"tiff run", [] { return overwritten(tiff(), 0.4, 2000); }, V::Ok, "完好"},
        {"zip", zip, V::Ok, "完好"},
        {"zip cut", [] { return cut(zip(), 0.7); }, V::Damaged, "损坏:ZIP 数据在 100% 处中断"},
        {"zip flip", [] { return flipped(zip(), zip().size() / 2); }, V::Damaged, ""},
        {"zip run", [] { return overwritten(zip(), 0.2, 1000); }, V::Damaged, ""},
        {"docx", docx, V::Ok, "完好"},
        {"docx flip", [] { return flipped(docx(), docx().size() / 2); }, V::Damaged, ""},
        {"pdf", pdf, V::Ok, "完好"},
        {"pdf cut", [] { return cut(pdf(), 0.6); }, V::Damaged, "损坏:PDF 数据在 100% 处中断"},
        {"pdf flip", [] { return flipped(pdf(), pdf().size() / 2); }, V::Damaged, ""},
        {"pdf run", [] { return overwritten(pdf(), 0.4, 300); }, V::Damaged, ""},
        {"mp4", mp4, V::Ok, "完好"},
        {"mp4 cut", [] { return cut(mp4(), 0.6); }, V::Damaged, "损坏:MP4 数据在 100% 处中断"},
        {"mp4 flip", [] { return flipped(mp4(), 2); }, V::Damaged, ""},
        {"mp4 run", [] { return overwritten(mp4(), 0.5, 2000); }, V::Ok, "完好"},
        {"mp3", mp3, V::Ok, "完好"},
        {"mp3 cut", [] { return cut(mp3(), 0.5); }, V::Damaged, "损坏:MP3 数据在 100% 处中断"},
        {"mp3 flip", [] { return flipped(mp3(), 33 + 417 * 40); }, V::Damaged, ""},
        {"mp3 run", [] { return overwritten(mp3(), 0.5, 2000); }, V::Damaged, ""},
        {"sqlite", sqlite, V::Ok, "完好"},
        {"sqlite cut", [] { return cut(sqlite(), 0.6); }, V::Damaged, "损坏:SQLite 数据在 100% 处中断"},
        {"sqlite flip", [] { return flipped(sqlite(), 16); }, V::Damaged, ""},
        {"sqlite run", [] { return overwritten(sqlite(), 0.5, 1000); }, V::Ok, "完好"},
        {"ole2", ole2, V::Ok, "完好"},
        {"ole2 cut", [] { return cut(ole2(), 0.6); }, V::Damaged, "损坏:OLE2 数据在 100% 处中断"},
        {"ole2 flip", [] { return flipped(ole2(), 512 + 4 * 5 + 3); }, V::Damaged, ""},
        {"ole2 run", [] { return overwritten(ole2(), 0.5, 2000); }, V::Ok, "完好"},
        {"text", [] { return text(200); }, V::Ok, "完好"},
        {"text flip", [] { return flipped(text(200), text(200).size() / 2); }, V::Ok, "完好"}, // one wrong character
        {"text run", [] { return overwritten(text(200), 0.5, 1000); }, V::Damaged, ""},
        {"utf-16 text", utf16Text, V::Ok, "完好"},
        {"utf-16 text run", [] { return overwritten(utf16Text(), 0.5, 1000); }, V::Damaged, ""},
        {"zeros", [] { return QByteArray(8192, '\0'); }, V::Damaged, "损坏:内容全部为零"},
        {"unknown", [] { return foreignBytes(5000).prepend("\x01\x02\x03\x04", 4); }, V::None, ""},
        {"empty", [] { return QByteArray(); }, V::None, ""},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = c.bytes();
        const Verdict v = verifyBytes(bytes);
        const QString text = verdictText(v);
        EXPECT_EQ(v.kind, c.kind) << c.name << ": " << text.toStdString();
        if (*c.text) {
            EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
        }
        if (v.kind == V::Damaged && v.detail.contains(QLatin1Char('%'))) {
            EXPECT_TRUE(v.offset >= 0 && v.offset <= bytes.size()) << c.name;
        }
        std::printf("%-24s %s\n", c.name, qPrintable(text));
    }
}
// Where a format has no checksum, a flipped byte in its payload may decode as other valid data;
// what share of flips and of foreign runs each check notices, over positions across the file.
TEST(Verify, ShareOfDamageNoticed)
{
    ensureQtApp();
    const struct {
        const char *name;
        QByteArray good;
        int flipsPercent;  // at least this share of single flips noticed
    } formats[] = {
        {"jpeg", jpeg(), 50}, {"jpeg progressive", progressiveJpeg(), 45}, {"gif", gif(), 80},
        {"png", png(), 100}, {"zip", zip(), 100}, {"pdf", pdf(), 90}, {"mp3", mp3(), 0}, // MP3: frame headers only
    };
    for (const auto &f : formats) {
        int noticed = 0, flips = 0, runs = 0;
        for (int at = f.good.size() / 10; at < f.good.size() * 9 / 10; at += f.good.size() / 150, ++flips)
            noticed += verifyBytes(flipped(f.good, at)).kind == Verdict::Damaged;
        for (int i = 1; i < 10; ++i)
            runs += verifyBytes(overwritten(f.good, i / 10.0, 2000)).kind == Verdict::Damaged;
        EXPECT_GE(noticed * 100, f.flipsPercent * flips) << f.name << ": " << noticed << " of " << flips;
        EXPECT_EQ(runs, 9) << f.name;
        std::printf("%-18s flips noticed %d/%d, runs %d/9\n", f.name, noticed, flips, runs);
    }
}

namespace {

// A JPEG as cameras write it: an Exif segment holding a thumbnail JPEG (with its own EOI), and
// bytes after the image's EOI.
QByteArray cameraJpeg()
{
    const QByteArray photo = jpeg(), thumbnail = written(photoLike(48, 36, 8), "jpg");
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20);
    exif += thumbnail;
    QByteArray segment("\xFF\xE1", 2);
    putBe16(&segment, uint32_t(exif.size() + 2));
    return photo.left(2) + segment + exif + photo.mid(2) + QByteArray(3000, '\0');
}

// The PDF with an incremental update: a new page object and a second table naming the first
// through /Prev.
QByteArray updatedPdf()
{
    QByteArray p = pdf();
    const int firstTable = p.lastIndexOf("xref\n0 ");
    const int object = p.size();
    p += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Contents 4 0 R >>\nendobj\n";
    const int table = p.size();
    p += "xref\n3 1\n" + QByteArray::number(object).rightJustified(10, '0') + " 00000 n \n";
    p += "trailer\n<< /Size 5 /Root 1 0 R /Prev " + QByteArray::number(firstTable) + " >>\nstartxref\n"
        + QByteArray::number(table) + "\n%%EOF\n";
    return p;
}

QByteArray withStaleSqliteCount()
{
    QByteArray s = sqlite();
    s[95] = char(s[95] - 1); // "version valid for" no longer the change counter: the count is stale
    s[31] = char(9);
    return s;
}

} // namespace

// Shapes that files used for years hold and a fresh sample does not, each of them sound.
TEST(Verify, RealWorldShapesAreSound)
{
    ensureQtApp();
    const std::pair<const char *, QByteArray> samples[] = {
        {"jpeg with exif thumbnail and bytes after EOI", cameraJpeg()},
        {"png with bytes after IEND", png() + QByteArray(512, '\0')},
        {"pdf with an incremental update", updatedPdf()},
        {"mp3 with an ID3v1 tag", mp3() + QByteArray("TAG").append(QByteArray(125, ' '))},
        {"sqlite with a stale page count", withStaleSqliteCount()},
        {"utf-8 text with a BOM", QByteArray("\xEF\xBB\xBF") + text(50)},
        {"gbk text", QByteArray("\xCE\xC4\xBC\xFE\xBB\xD6\xB8\xB4 recovered\r\n").repeated(200)},
    };
    for (const auto &[name, bytes] : samples)
        EXPECT_EQ(verdictText(verifyBytes(bytes)), QStringLiteral("完好")) << name;
    EXPECT_EQ(verifyBytes(updatedPdf().replace("/Prev", "/Prex")).kind, Verdict::Ok);
    QByteArray badPrevious = updatedPdf();
    badPrevious.replace(badPrevious.indexOf("3 0 obj"), 1, "9"); // the first table's object 3 moved
    EXPECT_EQ(verifyBytes(badPrevious).kind, Verdict::Damaged);
}

// What the caller knows wins over the content; a file is verified by path, a missing one says why.
TEST(Verify, HintsAndFiles)
{
    ensureQtApp();
    const QByteArray good = png();
    EXPECT_EQ(verdictText(verifyBytes(good, {true, false})), QStringLiteral("部分"));
    EXPECT_EQ(verdictText(verifyBytes(good, {false, true})), QStringLiteral("可能已覆盖"));
    EXPECT_EQ(verdictText(verifyBytes(good, {true, true})), QStringLiteral("可能已覆盖"));
    EXPECT_EQ(verifyBytes(good, {true, false}).type, QStringLiteral("PNG"));
    EXPECT_EQ(verifyBytes(docx()).type, QStringLiteral("DOCX"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("照片.dat"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cut(jpeg(), 0.5));
    file.close();
    const Verdict onDisk = verifyFile(path);
    EXPECT_EQ(verdictText(onDisk), QStringLiteral("损坏:JPEG 数据在 100% 处中断"));
    const Verdict missing = verifyFile(dir.filePath(QStringLiteral("none")));
    EXPECT_EQ(missing.kind, Verdict::None);
    EXPECT_TRUE(missing.detail.startsWith(QStringLiteral("无法读取文件"))) << missing.detail.toStdString();
}

// Files written by the real tools (the carving fixtures' samples: ImageMagick, ffmpeg, LibreOffice,
// sqlite3 ...): every checked type is sound, the others get no verdict.
TEST(Verify, FilesOfRealToolsAreSound)
{
    const QDir dir(QStringLiteral(VELMO_SOURCE_DIR "/fuzz/seeds/carve"));
    const QStringList unchecked = {"card-7z", "card-gz", "card-rar", "card-wav", "card-avi"};
    const QStringList names = dir.entryList(QDir::Files);
    ASSERT_GE(names.size(), 25);
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Verdict v = verifyBytes(file.readAll());
        std::printf("%-12s %-6s %s\n", qPrintable(name), qPrintable(v.type), qPrintable(verdictText(v)));
        EXPECT_EQ(verdictText(v), unchecked.contains(name) ? QString() : QStringLiteral("完好")) << name.toStdString();
    }
}
