// The terminal's progress line: bar, percentage and the time left from the pace so far.
#include "ProgressBar.h"

#include <gtest/gtest.h>

TEST(ProgressBar, LineShowsBarPercentAndTimeLeft)
{
    const struct {
        int value, minimum, maximum;
        qint64 elapsedMs;
        const char *line;
    } cases[] = {
        {0, 0, 100, 5000, "[                              ] 0% scan"},        // no pace yet
        {50, 0, 100, 500, "[###############               ] 50% scan"},      // under a second: no guess
        {50, 0, 100, 10000, "[###############               ] 50% 10s left scan"},
        {25, 0, 100, 90000, "[#######                       ] 25% 4m30s left scan"},
        {1, 0, 100, 60000, "[                              ] 1% 1h39m left scan"},
        {100, 0, 100, 9000, "[##############################] 100% scan"},
        {150, 100, 200, 3000, "[###############               ] 50% 3s left scan"}, // range not from 0
        {500, 0, 100, 1000, "[##############################] 100% scan"},     // past the end: clamped
        {-5, 0, 100, 1000, "[                              ] 0% scan"},
        {0, 0, 0, 1000, "[                              ] 0% scan"},         // empty range
        {2000000000, 0, 2100000000, 2000000, "[############################  ] 95% 1m40s left scan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(progressBarLine(c.value, c.minimum, c.maximum, c.elapsedMs, QStringLiteral("scan")),
                  QString::fromLatin1(c.line));
    }
    EXPECT_EQ(remainingTimeText(59), QStringLiteral("59s"));
    EXPECT_EQ(remainingTimeText(3599), QStringLiteral("59m59s"));
    EXPECT_EQ(remainingTimeText(3600 * 26 + 120), QStringLiteral("26h02m"));
}
