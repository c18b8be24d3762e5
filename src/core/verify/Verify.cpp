/*
 * Works out a file's type from its leading bytes, runs that type's checker and turns the resulting
 * Check into a Verdict. verifyFile opens the file and either reads it whole or maps it. It then
 * hands the bytes to verifyBytes, which wraps them in a ByteView for verdictOf. verdictOf calls
 * detectFormat first, so the type is known even when the caller's hints decide the verdict.
 * verdictText turns the verdict's kind and detail into the column's text.
 */
#include "verify/Verdict.h"

#include "verify/FormatChecks.h"

#include <QFile>
#include <QFileInfo>

namespace verify {
namespace {

// Pairs a type's display name with the function that checks bytes of that type.
struct Format {
    const char *name;
    Check (*check)(const ByteView &);
};

bool startsWith(const ByteView &v, const char *magic, size_t length)
{
    return v.equals(0, magic, length);
}

// The format the bytes start as, null when none is recognised. Fixed magics first; then the
// shapes that need a closer look; plain text last.
const Format *detectFormat(const ByteView &v)
{
    // Function-local statics live for the whole program, so the pointer detectFormat returns stays
    // valid after the call.
    static const Format jpeg{"JPEG", checkJpeg}, png{"PNG", checkPng}, gif{"GIF", checkGif},
        bmp{"BMP", checkBmp}, tiff{"TIFF", checkTiff}, zip{"ZIP", checkZip}, pdf{"PDF", checkPdf},
        iso{"MP4", checkIsoMedia}, mp3{"MP3", checkMp3}, sqlite{"SQLite", checkSqlite},
        ole2{"OLE2", checkOle2}, text{"文本", checkText};
    if (startsWith(v, "\xFF\xD8\xFF", 3))
        return &jpeg;
    if (startsWith(v, "\x89PNG\r\n\x1A\n", 8))
        return &png;
    if (startsWith(v, "GIF87a", 6) || startsWith(v, "GIF89a", 6))
        return &gif;
    // These are the two byte orders of the TIFF header; checkTiff reads the first byte to choose
    // between them.
    if (startsWith(v, "II*\0", 4) || startsWith(v, "MM\0*", 4))
        return &tiff;
    if (startsWith(v, "PK\3\4", 4) || startsWith(v, "PK\5\6", 4))
        return &zip;
    if (startsWith(v, "%PDF-", 5))
        return &pdf;
    if (startsWith(v, "SQLite format 3\0", 16))
        return &sqlite;
    if (startsWith(v, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return &ole2;
    // The looks-like tests come after every fixed magic, and text comes last, because plain text
    // would also accept many files that carry a magic.
    if (looksLikeBmp(v))
        return &bmp;
    if (looksLikeIsoMedia(v))
        return &iso;
    if (looksLikeMp3(v))
        return &mp3;
    if (looksLikeText(v))
        return &text;
    return nullptr;
}

bool allZero(const ByteView &v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v.data()[i] != 0)
            return false;
    return true;
}

// Gives the break point as a share of the length. For example, at 612 in a 1000-byte file gives
// 61. A point at or past the end, or an empty file, gives 100.
QString breakText(const QString &type, uint64_t at, uint64_t length)
{
    const uint64_t percent = length == 0 ? 100 : (at >= length ? 100 : at * 100 / length);
    return QStringLiteral("%1 数据在 %2% 处中断").arg(type).arg(percent);
}

Verdict verdictOf(const ByteView &v, VerifyHints hints)
{
    Verdict verdict;
    const Format *format = detectFormat(v);
    if (format)
        verdict.type = QString::fromUtf8(format->name);
    // This comes after detection, so the type is still filled in. Overwritten is tested first, so
    // it wins when both hints are set.
    if (hints.overwritten || hints.partial) {
        verdict.kind = hints.overwritten ? Verdict::Overwritten : Verdict::Partial;
        return verdict;
    }
    // Unrecognised bytes stay None, except a non-empty run of all zeros, which is called damaged
    // at offset 0. Empty input stays None.
    if (!format) {
        // A file of zeros is what a trimmed or wiped area gives back: nothing of it is left.
        if (v.size() > 0 && allZero(v)) {
            verdict.kind = Verdict::Damaged;
            verdict.offset = 0;
            verdict.detail = QStringLiteral("内容全部为零");
        }
        return verdict;
    }
    const Check check = format->check(v);
    // A checker can narrow the type, for example a ZIP that turns out to be DOCX, or UTF-16 text.
    if (!check.type.isEmpty())
        verdict.type = check.type;
    switch (check.state) {
    case Check::Sound:
        verdict.kind = Verdict::Ok;
        break;
    case Check::Unchecked:
        verdict.kind = Verdict::None;
        break;
    case Check::Broken:
        verdict.kind = Verdict::Damaged;
        // The detail is the checker's own reason if it gave one. Otherwise it is a generic line
        // when the place is unknown, and a percentage when the place is known.
        if (!check.reason.isEmpty())
            verdict.detail = verdict.type + QLatin1Char(' ') + check.reason;
        else if (check.at == Check::kSomewhere)
            verdict.detail = verdict.type + QStringLiteral(" 数据损坏");
        else
            verdict.detail = breakText(verdict.type, check.at, v.size());
        // The offset is clamped to the file's length. When the place is unknown, the offset stays
        // -1.
        if (check.at != Check::kSomewhere)
            verdict.offset = qint64(std::min<uint64_t>(check.at, v.size()));
        break;
    }
    return verdict;
}

} // namespace
} // namespace verify

Verdict verifyBytes(const char *data, qint64 size, VerifyHints hints)
{
    // A negative size gives an empty view, which verdictOf treats as unrecognised.
    return verify::verdictOf(ByteView(data, size > 0 ? size_t(size) : 0), hints);
}

Verdict verifyBytes(const QByteArray &bytes, VerifyHints hints)
{
    return verifyBytes(bytes.constData(), bytes.size(), hints);
}

Verdict verifyFile(const QString &path, VerifyHints hints)
{
    QFile file(path);
    Verdict failed;
    // A failed open or read gives a None verdict whose detail holds the reason.
    if (!file.open(QIODevice::ReadOnly)) {
        failed.detail = QStringLiteral("无法读取文件：%1").arg(file.errorString());
        return failed;
    }
    const qint64 size = file.size();
    if (size <= kVerifyReadCap) {
        const QByteArray bytes = file.read(size);
        // A short read counts as a failure rather than being checked as if the file were cut.
        if (bytes.size() != size) {
            failed.detail = QStringLiteral("无法读取文件：%1").arg(file.errorString());
            return failed;
        }
        return verifyBytes(bytes, hints);
    }
    // The mapping is released only after verdictOf returns. The verdict holds only strings, so
    // nothing in it points into the mapped bytes.
    const uchar *map = file.map(0, size);
    if (!map) {
        failed.detail = QStringLiteral("无法映射文件：%1").arg(file.errorString());
        return failed;
    }
    const Verdict verdict = verifyBytes(reinterpret_cast<const char *>(map), size, hints);
    file.unmap(const_cast<uchar *>(map));
    return verdict;
}

QString verdictText(const Verdict &verdict)
{
    switch (verdict.kind) {
    case Verdict::Ok:
        return QStringLiteral("完好");
    case Verdict::Damaged:
        // A Damaged verdict without a detail still shows the bare damaged word.
        return verdict.detail.isEmpty() ? QStringLiteral("损坏") : QStringLiteral("损坏:") + verdict.detail;
    case Verdict::Partial:
        return QStringLiteral("部分");
    case Verdict::Overwritten:
        return QStringLiteral("可能已覆盖");
    case Verdict::None:
        break;
    }
    return QString();
}
