/*
 * Converts NTFS FILETIME values (100 ns units) into calendar fields, display text and seconds
 * counted from 1970. fileTimeToCalendar splits the value into days and time of day and uses
 * civilFromDays for the date. The display functions first add kShownTimeShift through shifted.
 * shownSecondsOfNtfs turns that shifted calendar time back into a count with daysFromCivil.
 */
#include "ntfs/FileTimeText.h"

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000ULL;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t z, int &year, int &month, int &day)
{
    // Moves the count so that years start in March, which puts the leap day at a year's end; eras
    // are 400-year cycles of 146097 days.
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
    // Keeps the shifted value below 2^63, the bound fileTimeToCalendar accepts.
    if (fileTime >= (uint64_t(1) << 63) - kShownTimeShift)
        return false;
    return fileTimeToCalendar(fileTime + kShownTimeShift, t);
}

// Appends `v` in decimal (at least `width` digits, zero-padded).
void appendNumber(QString &out, int v, int width = 1)
{
    char digits[12];
    int n = 0;
    // Negative values print as 0; 7 with width 2 collects the digits 7 then 0 and appends them
    // reversed as "07".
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
    // 37,230,000,000 units give 3723 seconds: day 0 of the count, at 1 h 2 min 3 s.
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

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

int64_t shownSecondsOfCivil(const CalendarTime &t)
{
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return kNoShownTime;
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int64_t shownSecondsOfNtfs(uint64_t fileTime)
{
    CalendarTime t;
    // A zero FILETIME counts as no time, like one that is out of range.
    if (fileTime == 0 || !shifted(fileTime, t))
        return kNoShownTime;
    return shownSecondsOfCivil(t);
}
