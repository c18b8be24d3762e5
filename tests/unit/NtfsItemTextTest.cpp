// Date texts of the tree rows: FILETIME plus the fixed shift, proleptic Gregorian, no time zone.
#include "ntfs/FileTimeText.h"

#include <gtest/gtest.h>

namespace {

// FILETIME of a UTC calendar time plus `tenths` tenths of a second.
uint64_t fileTime(int y, int mo, int d, int h, int mi, int s, int tenths = 0)
{
    // Days from 1601-01-01 through the civil calendar.
    auto daysFromCivil = [](int64_t yy, unsigned m, unsigned dd) {
        yy -= m <= 2;
        const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
        const unsigned yoe = unsigned(yy - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + int64_t(doe) - 719468;
    };
    const int64_t days = daysFromCivil(y, unsigned(mo), unsigned(d)) + 134774;
    return (uint64_t(days) * 86400 + uint64_t(h) * 3600 + uint64_t(mi) * 60 + uint64_t(s)) * 10000000ULL +
           uint64_t(tenths) * 1000000ULL;
}

} // namespace

TEST(NtfsItemText, DatesAreShiftedByAlmostEightHours)
{
    struct Case {
        uint64_t time;
        const char *created;
        const char *access;
    };
    const Case cases[] = {
        {fileTime(2015, 3, 6, 16, 5, 0, 5), "2015年3月7日", "2015/03/07 00:05:00"},
        {fileTime(2020, 1, 1, 12, 0, 0, 3), "2020年1月1日", "2020/01/01 19:59:59"},
        {fileTime(2020, 1, 1, 12, 0, 0, 5), "2020年1月1日", "2020/01/01 20:00:00"},
        {fileTime(2000, 2, 29, 23, 59, 59), "2000年3月1日", "2000/03/01 07:59:58"},
        {fileTime(1900, 2, 28, 16, 0, 1), "1900年3月1日", "1900/03/01 00:00:00"},
        {0, "1601年1月1日", "1601/01/01 07:59:59"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(creationDateText(c.time), QString::fromUtf8(c.created)) << c.access;
        EXPECT_EQ(lastAccessText(c.time), QString::fromUtf8(c.access)) << c.access;
    }
    EXPECT_TRUE(creationDateText(uint64_t(1) << 63).isEmpty()) << "beyond the convertible range";
    EXPECT_TRUE(lastAccessText(~uint64_t(0)).isEmpty());
}
