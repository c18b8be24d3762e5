#pragma once
// Dates shown in the tree: an NTFS time (FILETIME, 100 ns since 1601-01-01 UTC) plus the fixed
// shift of 287,995,800,403 units, in the proleptic Gregorian calendar, no time zone.
#include <QString>
#include <cstdint>

constexpr uint64_t kShownTimeShift = 287995800403ULL; // 8 hours less 0.4199597 s

struct CalendarTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Converts a FILETIME to calendar fields (seconds truncated); false from 2^63 on.
bool fileTimeToCalendar(uint64_t fileTime, CalendarTime &out);

// Column 2: "%1年%2月%3日" of the shifted time; empty when it cannot be converted.
QString creationDateText(uint64_t fileTime);
// Column 9: "%1/%2/%3 %4:%5:%6" of the shifted time (two-digit fields but the year).
QString lastAccessText(uint64_t fileTime);
