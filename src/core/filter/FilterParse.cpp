#include "filter/FilterParse.h"

#include <QDate>
#include <QRegularExpression>

namespace {

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString dayText(int64_t day) { return QDate::fromJulianDay(day + kJulianDayOf1970).toString(Qt::ISODate); }

bool groupNamed(const QString &word, TypeGroup &group)
{
    static const struct {
        const char *name;
        TypeGroup group;
    } names[] = {{"image", TypeGroup::Image},       {"document", TypeGroup::Document},
                 {"video", TypeGroup::Video},       {"audio", TypeGroup::Audio},
                 {"archive", TypeGroup::Archive},   {"other", TypeGroup::Other}};
    for (const auto &n : names)
        if (word.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            group = n.group;
            return true;
        }
    for (int g = 0; g < kTypeGroupCount; ++g)
        if (word == typeGroupLabel(TypeGroup(g))) {
            group = TypeGroup(g);
            return true;
        }
    return false;
}

// An extension as typed: a leading dot dropped; letters, digits and inner dots, '-', '_' only.
bool extensionOf(const QString &word, QString &extension)
{
    extension = (word.startsWith(QLatin1Char('.')) ? word.mid(1) : word).toLower();
    static const QRegularExpression valid(QStringLiteral("^[\\w\\-]+(\\.[\\w\\-]+)*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return valid.match(extension).hasMatch();
}

// Multiplier of a size suffix: none or B 1, K 1024, M 1024², G 1024³ (KB and KiB alike).
bool suffixMultiplier(QString suffix, uint64_t &multiplier)
{
    suffix = suffix.toUpper();
    if (suffix.endsWith(QLatin1String("IB")) && suffix.size() == 3)
        suffix.chop(2);
    else if (suffix.endsWith(QLatin1Char('B')) && suffix.size() == 2)
        suffix.chop(1);
    if (suffix.isEmpty() || suffix == QLatin1String("B"))
        multiplier = 1;
    else if (suffix == QLatin1String("K"))
        multiplier = uint64_t(1) << 10;
    else if (suffix == QLatin1String("M"))
        multiplier = uint64_t(1) << 20;
    else if (suffix == QLatin1String("G"))
        multiplier = uint64_t(1) << 30;
    else
        return false;
    return true;
}

} // namespace

bool parseTypeList(const QString &text, FileFilter &filter, QString &error)
{
    const QStringList words = text.split(QLatin1Char(','));
    for (QString word : words) {
        word = word.trimmed();
        TypeGroup group;
        QString extension;
        if (groupNamed(word, group)) {
            filter.addGroup(group);
        } else if (extensionOf(word, extension)) {
            if (!filter.extensions.contains(extension))
                filter.extensions << extension;
        } else {
            error = QStringLiteral("bad file type %1 in %2: give extensions (jpg,png) or the groups image, "
                                   "document, video, audio, archive, other")
                        .arg(quoted(word), quoted(text));
            return false;
        }
    }
    return true;
}

bool parseSizeText(const QString &text, uint64_t &bytes, QString &error)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+)(?:\\.(\\d+))?\\s*([A-Za-z]*)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    uint64_t multiplier = 1;
    bool ok = m.hasMatch() && suffixMultiplier(m.captured(3), multiplier) &&
              (m.captured(2).isEmpty() || multiplier > 1); // a fraction of a byte is no size
    uint64_t whole = 0;
    if (ok)
        whole = m.captured(1).toULongLong(&ok);
    if (ok && whole > UINT64_MAX / multiplier) {
        error = QStringLiteral("size %1 is too large").arg(quoted(text));
        return false;
    }
    if (!ok) {
        error = QStringLiteral("bad size %1: give bytes, or a number with K, M or G (10K, 1.5M)").arg(quoted(text));
        return false;
    }
    // The fraction to at most 9 digits, in whole bytes rounded down (1024³ × 10⁹ fits 64 bits).
    const QString fraction = m.captured(2).left(9);
    uint64_t scale = 1;
    for (int i = 0; i < fraction.size(); ++i)
        scale *= 10;
    const uint64_t part = fraction.isEmpty() ? 0 : fraction.toULongLong() * multiplier / scale;
    if (whole * multiplier > UINT64_MAX - part) {
        error = QStringLiteral("size %1 is too large").arg(quoted(text));
        return false;
    }
    bytes = whole * multiplier + part;
    return true;
}

bool parseDayText(const QString &text, int64_t &day, QString &error)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch() || !dayOfDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), day)) {
        error = QStringLiteral("bad date %1: give a day as YYYY-MM-DD").arg(quoted(text));
        return false;
    }
    return true;
}

bool parseVerdictList(const QString &text, FileFilter &filter, QString &error)
{
    static const struct {
        const char *name;
        const char *label;
        VerdictKind kind;
    } names[] = {{"ok", "完好", VerdictKind::Ok}, {"damaged", "损坏", VerdictKind::Damaged},
                 {"partial", "部分", VerdictKind::Partial}};
    for (QString word : text.split(QLatin1Char(','))) {
        word = word.trimmed();
        bool known = false;
        for (const auto &n : names)
            if (word.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0 || word == QString::fromUtf8(n.label)) {
                filter.addVerdict(n.kind);
                known = true;
            }
        if (!known) {
            error = QStringLiteral("bad verdict %1: give ok, damaged or partial").arg(quoted(word));
            return false;
        }
    }
    return true;
}

bool parseFileState(const QString &text, FileState &state, QString &error)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("deleted"), Qt::CaseInsensitive) == 0 || word == QStringLiteral("删除"))
        state = FileState::Deleted;
    else if (word.compare(QLatin1String("live"), Qt::CaseInsensitive) == 0 || word == QStringLiteral("正常"))
        state = FileState::Live;
    else {
        error = QStringLiteral("bad file state %1: give deleted or live").arg(quoted(text));
        return false;
    }
    return true;
}

bool checkFilterRanges(const FileFilter &filter, QString &error)
{
    if (filter.minSize && filter.maxSize && *filter.minSize > *filter.maxSize) {
        error = QStringLiteral("the smallest size (%1 bytes) is above the largest (%2 bytes)")
                    .arg(*filter.minSize)
                    .arg(*filter.maxSize);
        return false;
    }
    if (filter.firstDay && filter.beforeDay && *filter.firstDay >= *filter.beforeDay) {
        error = QStringLiteral("no day is on or after %1 and before %2").arg(dayText(*filter.firstDay), dayText(*filter.beforeDay));
        return false;
    }
    return true;
}
