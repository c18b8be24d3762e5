#include "ntfs/FileTimeText.h"

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000ULL;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool shifted(uint64_t fileTime, CalendarTime &t)
{
    if (fileTime >= (uint64_t(1) << 63) - kShownTimeShift)
        return false;
    return fileTimeToCalendar(fileTime + kShownTimeShift, t);
}

// Appends `v` in decimal (at least `width` digits, zero-padded).
void appendNumber(QString &out, int v, int width = 1)
{
    char digits[12];
    int n = 0;
    unsigned u = unsigned(v < 0 ? 0 : v);
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u && n < 11);
    while (n < width)
        digits[n++] = '0';
    while (n)
        out.append(QLatin1Char(digits[--n]));
}

} // namespace

bool fileTimeToCalendar(uint64_t fileTime, CalendarTime &out)
{
    if (fileTime >= (uint64_t(1) << 63))
        return false;
    const uint64_t seconds = fileTime / kUnitsPerSecond;
    const int64_t days = int64_t(seconds / 86400);
    const uint64_t inDay = seconds % 86400;
    civilFromDays(days - kDaysFrom1601To1970, out.year, out.month, out.day);
    out.hour = int(inDay / 3600);
    out.minute = int(inDay / 60 % 60);
    out.second = int(inDay % 60);
    return true;
}

QString creationDateText(uint64_t fileTime)
{
    CalendarTime t;
    if (!shifted(fileTime, t))
        return {};
    QString out;
    out.reserve(12);
    appendNumber(out, t.year);
    out.append(QChar(0x5E74)); // 年
    appendNumber(out, t.month);
    out.append(QChar(0x6708)); // 月
    appendNumber(out, t.day);
    out.append(QChar(0x65E5)); // 日
    return out;
}

QString lastAccessText(uint64_t fileTime)
{
    CalendarTime t;
    if (!shifted(fileTime, t))
        return {};
    QString out;
    out.reserve(19);
    appendNumber(out, t.year);
    out.append(QLatin1Char('/'));
    appendNumber(out, t.month, 2);
    out.append(QLatin1Char('/'));
    appendNumber(out, t.day, 2);
    out.append(QLatin1Char(' '));
    appendNumber(out, t.hour, 2);
    out.append(QLatin1Char(':'));
    appendNumber(out, t.minute, 2);
    out.append(QLatin1Char(':'));
    appendNumber(out, t.second, 2);
    return out;
}
