#pragma once
// Dates shown in the tree: an NTFS time (FILETIME, 100 ns since 1601-01-01 UTC) plus the fixed
// shift of 287,995,800,403 units, in the proleptic Gregorian calendar, no time zone.
#include <QString>
#include <cstdint>
#include <climits>

constexpr uint64_t kShownTimeShift = 287995800403ULL; // 8 hours less 0.4199597 s

struct CalendarTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Converts a FILETIME to calendar fields (seconds truncated); false from 2^63 on.
bool fileTimeToCalendar(uint64_t fileTime, CalendarTime &out);

// Seconds from 1970-01-01 of the shifted time (the clock the date columns show); kNoShownTime
// for 0 and for times that cannot be converted.
constexpr int64_t kNoShownTime = INT64_MIN;
int64_t shownSecondsOfNtfs(uint64_t fileTime);
// The same for calendar fields read as shown (FAT stamps); kNoShownTime for an invalid date.
int64_t shownSecondsOfCivil(const CalendarTime &t);

// Column 2: "%1年%2月%3日" of the shifted time; empty when it cannot be converted.
QString creationDateText(uint64_t fileTime);
// Column 9: "%1/%2/%3 %4:%5:%6" of the shifted time (two-digit fields but the year).
QString lastAccessText(uint64_t fileTime);
