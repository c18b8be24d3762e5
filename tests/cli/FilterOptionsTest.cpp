// The filter options of velmo-cli taken out of a command line: values, errors naming the bad
// value, and the rest of the line left as it was.
#include "FilterOptions.h"

#include <gtest/gtest.h>

// takeFilterOptions takes each filter option and its value out of args and leaves the other words
// in their order, so only "--disk a.img scan 1 --deleted --all" remains. --type is given twice and
// both lists merge: jpg and png become extensions, while document and 图片 become groups.
TEST(FilterOptions, TakenOutOfTheCommandLine)
{
    QStringList args = QString::fromUtf8("--disk a.img scan 1 --deleted --type jpg,png,document --min-size 10K "
                                         "--max-size 2M --after 2023-06-01 --before 2023-07-01 --verdict ok "
                                         "--state deleted --all --type 图片")
                           .split(QLatin1Char(' '));
    FileFilter f;
    QString error;
    ASSERT_TRUE(takeFilterOptions(args, f, error)) << error.toStdString();
    EXPECT_EQ(args.join(QLatin1Char(' ')), QStringLiteral("--disk a.img scan 1 --deleted --all"));
    EXPECT_EQ(f.extensions, (QStringList{QStringLiteral("jpg"), QStringLiteral("png")}));
    EXPECT_TRUE(f.hasGroup(TypeGroup::Document) && f.hasGroup(TypeGroup::Image));
    // Sizes count in powers of 1024: 10K is 10 × 1024 = 10240 bytes, and 2M is 2 << 20 = 2097152
    // bytes.
    EXPECT_EQ(f.minSize, 10240u);
    EXPECT_EQ(f.maxSize, 2u << 20);
    // dayOfDate writes the day number into its last argument. --after becomes firstDay and
    // --before becomes beforeDay, so the range takes in June 1 and leaves out July 1.
    int64_t june1 = 0, july1 = 0;
    dayOfDate(2023, 6, 1, june1);
    dayOfDate(2023, 7, 1, july1);
    EXPECT_EQ(f.firstDay, june1);
    EXPECT_EQ(f.beforeDay, july1);
    EXPECT_TRUE(f.hasVerdict(VerdictKind::Ok));
    EXPECT_EQ(f.state, FileState::Deleted);

    // With no filter options on the line, the filter stays empty and args keeps both of its words.
    QStringList plain{QStringLiteral("scan"), QStringLiteral("0")};
    FileFilter none;
    ASSERT_TRUE(takeFilterOptions(plain, none, error));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(plain.size(), 2);
}

TEST(FilterOptions, BadValuesNamed)
{
    // Each error must contain its message. The cases cover a missing value, unreadable values
    // (including the day 2023-02-30, which does not exist), an option given twice, and bounds that
    // leave nothing between them.
    const struct {
        const char *line;
        const char *message; // what the error holds
    } cases[] = {
        {"scan 0 --min-size", "--min-size needs a value"},
        {"scan 0 --min-size 10X", "--min-size: bad size \"10X\""},
        {"scan 0 --max-size -5", "--max-size: bad size \"-5\""},
        {"scan 0 --after 2023-02-30", "--after: bad date \"2023-02-30\""},
        {"scan 0 --before yesterday", "--before: bad date \"yesterday\""},
        {"scan 0 --verdict fine", "--verdict: bad verdict \"fine\""},
        {"scan 0 --state gone", "--state: bad file state \"gone\""},
        {"scan 0 --type *.jpg", "--type: bad file type \"*.jpg\""},
        {"scan 0 --min-size 1K --min-size 2K", "--min-size is given twice"},
        {"scan 0 --state live --state deleted", "--state is given twice"},
        {"scan 0 --min-size 2M --max-size 1M", "the smallest size (2097152 bytes) is above the largest (1048576 bytes)"},
        {"scan 0 --after 2023-07-01 --before 2023-06-01", "no day is on or after 2023-07-01 and before 2023-06-01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        QStringList args = QString::fromUtf8(c.line).split(QLatin1Char(' '));
        const QStringList before = args;
        FileFilter f;
        QString error;
        EXPECT_FALSE(takeFilterOptions(args, f, error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        // A failing line is left whole, even when options before the bad one were read without
        // trouble.
        EXPECT_EQ(args, before);
    }
}
