// The file filter: what its texts parse to (and the messages of those that do not), and which
// files a filter lets through.
#include "filter/FileFilter.h"
#include "filter/FilterParse.h"
#include "ntfs/FileTimeText.h"

#include <gtest/gtest.h>

namespace {

int64_t dayOf(int y, int m, int d)
{
    int64_t day = 0;
    EXPECT_TRUE(dayOfDate(y, m, d, day));
    return day;
}

} // namespace

TEST(FileFilterParse, SizesAndDays)
{
    const struct {
        const char *text;
        bool ok;
        uint64_t bytes;
    } sizes[] = {
        {"0", true, 0},
        {"512", true, 512},
        {"10K", true, 10240},
        {"10k", true, 10240},
        {"10KB", true, 10240},
        {"10KiB", true, 10240},
        {"3M", true, 3u << 20},
        {"2G", true, uint64_t(2) << 30},
        {"1.5M", true, 1572864},
        {"0.001K", true, 1},
        {"16777215G", true, uint64_t(16777215) << 30},
        {"17179869184G", false, 0}, // 2^64 bytes
        {"99999999999999999999", false, 0},
        {"1.5", false, 0},
        {"-1", false, 0},
        {"10T", false, 0},
        {"10KK", false, 0},
        {"K", false, 0},
        {"", false, 0},
        {"ten", false, 0},
    };
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 7;
        QString error;
        EXPECT_EQ(parseSizeText(QString::fromUtf8(c.text), bytes, error), c.ok);
        if (c.ok)
            EXPECT_EQ(bytes, c.bytes);
        else
            EXPECT_TRUE(error.contains(QLatin1Char('"') + QString::fromUtf8(c.text) + QLatin1Char('"'))) << error.toStdString();
    }
    const struct {
        const char *text;
        int64_t day; // -1: refused
    } days[] = {
        {"1970-01-01", 0},
        {"2023-06-01", dayOf(2023, 6, 1)},
        {"2024-02-29", dayOf(2024, 2, 29)},
        {"1601-01-01", dayOf(1601, 1, 1)},
        {"2023-02-29", -1},
        {"2023-13-01", -1},
        {"2023-6-1", -1},
        {"2023/06/01", -1},
        {"20230601", -1},
        {"", -1},
    };
    for (const auto &c : days) {
        SCOPED_TRACE(c.text);
        int64_t day = 0;
        QString error;
        EXPECT_EQ(parseDayText(QString::fromUtf8(c.text), day, error), c.day != -1);
        if (c.day != -1)
            EXPECT_EQ(day, c.day);
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.text))) << error.toStdString();
    }
    EXPECT_EQ(dayOf(2023, 6, 1) - dayOf(2023, 5, 31), 1);
}

TEST(FileFilterParse, TypesVerdictsAndStates)
{
    FileFilter f;
    QString error;
    ASSERT_TRUE(parseTypeList(QStringLiteral("jpg,.PNG, tar.gz,image,文档,其他,Audio"), f, error)) << error.toStdString();
    EXPECT_EQ(f.extensions, (QStringList{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tar.gz")}));
    EXPECT_TRUE(f.hasGroup(TypeGroup::Image));
    EXPECT_TRUE(f.hasGroup(TypeGroup::Document));
    EXPECT_TRUE(f.hasGroup(TypeGroup::Other));
    EXPECT_TRUE(f.hasGroup(TypeGroup::Audio));
    EXPECT_FALSE(f.hasGroup(TypeGroup::Video));
    for (const char *bad : {"", "jpg,", "*.jpg", "a/b", "..", "j pg"}) {
        FileFilter g;
        EXPECT_FALSE(parseTypeList(QString::fromUtf8(bad), g, error)) << bad;
        EXPECT_TRUE(error.contains(QStringLiteral("bad file type"))) << error.toStdString();
    }

    ASSERT_TRUE(parseVerdictList(QStringLiteral("ok,Partial,损坏"), f, error));
    EXPECT_TRUE(f.hasVerdict(VerdictKind::Ok) && f.hasVerdict(VerdictKind::Partial) && f.hasVerdict(VerdictKind::Damaged));
    EXPECT_FALSE(f.hasVerdict(VerdictKind::None) || f.hasVerdict(VerdictKind::Overwritten));
    EXPECT_FALSE(parseVerdictList(QStringLiteral("ok,good"), f, error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"good\""))) << error.toStdString();

    FileState state = FileState::Any;
    EXPECT_TRUE(parseFileState(QStringLiteral("deleted"), state, error) && state == FileState::Deleted);
    EXPECT_TRUE(parseFileState(QStringLiteral("LIVE"), state, error) && state == FileState::Live);
    EXPECT_FALSE(parseFileState(QStringLiteral("gone"), state, error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"gone\"")));

    FileFilter ranges;
    ranges.minSize = 2048;
    ranges.maxSize = 1024;
    EXPECT_FALSE(checkFilterRanges(ranges, error));
    ranges.maxSize = 2048;
    EXPECT_TRUE(checkFilterRanges(ranges, error));
    ranges.firstDay = dayOf(2023, 6, 1);
    ranges.beforeDay = dayOf(2023, 6, 1);
    EXPECT_FALSE(checkFilterRanges(ranges, error));
    EXPECT_TRUE(error.contains(QStringLiteral("2023-06-01"))) << error.toStdString();
    ranges.beforeDay = dayOf(2023, 6, 2);
    EXPECT_TRUE(checkFilterRanges(ranges, error));
}

TEST(FileFilterParse, TypeGroupsOfNames)
{
    const struct {
        const char *name;
        TypeGroup group;
    } cases[] = {
        {"IMG_0001.JPG", TypeGroup::Image}, {"f123.png", TypeGroup::Image},   {"报告.docx", TypeGroup::Document},
        {"a.pdf", TypeGroup::Document},     {"clip.MP4", TypeGroup::Video},   {"song.flac", TypeGroup::Audio},
        {"b.tar.gz", TypeGroup::Archive},   {"c.7z", TypeGroup::Archive},     {"README", TypeGroup::Other},
        {".png", TypeGroup::Other},         {"x.png.exe", TypeGroup::Other},  {"trailing.", TypeGroup::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(typeGroupOf(QString::fromUtf8(c.name)), c.group) << c.name;
    EXPECT_EQ(typeGroupLabel(TypeGroup::Archive), QStringLiteral("压缩包"));
}

TEST(FileFilterMatch, EachConditionAndTheirCombination)
{
    const ShownTime may31Late = shownTimeOfCivil(2023, 5, 31, 23, 59, 59);
    const ShownTime june1 = shownTimeOfCivil(2023, 6, 1, 0, 0, 0);
    const ShownTime june30 = shownTimeOfCivil(2023, 6, 30, 12, 0, 0);
    const ShownTime july1 = shownTimeOfCivil(2023, 7, 1, 0, 0, 0);
    const FileFacts photo{QStringLiteral("IMG_1.JPG"), 10240, june1, true, VerdictKind::Ok};
    const FileFacts cut{QStringLiteral("f2048.jpg"), 10239, ShownTime{}, true, VerdictKind::Partial};
    const FileFacts doc{QStringLiteral("a.docx"), 5u << 20, june30, false, VerdictKind::None};
    const FileFacts old{QStringLiteral("b.tar.gz"), 1u << 30, may31Late, false, VerdictKind::Damaged};
    const FileFacts late{QStringLiteral("notes"), 0, july1, true, VerdictKind::Overwritten};
    const std::vector<FileFacts> files{photo, cut, doc, old, late};

    auto filter = [](auto set) {
        FileFilter f;
        set(f);
        return f;
    };
    const struct {
        const char *what;
        FileFilter filter;
        std::vector<bool> expected; // photo, cut, doc, old, late
    } cases[] = {
        {"nothing set", FileFilter{}, {true, true, true, true, true}},
        {"jpg", filter([](FileFilter &f) { f.extensions << QStringLiteral("jpg"); }), {true, true, false, false, false}},
        {"tar.gz", filter([](FileFilter &f) { f.extensions << QStringLiteral("tar.gz"); }), {false, false, false, true, false}},
        {"gz", filter([](FileFilter &f) { f.extensions << QStringLiteral("gz"); }), {false, false, false, true, false}},
        {"documents or other", filter([](FileFilter &f) { f.addGroup(TypeGroup::Document); f.addGroup(TypeGroup::Other); }),
         {false, false, true, false, true}},
        {"archive group or jpg", filter([](FileFilter &f) { f.addGroup(TypeGroup::Archive); f.extensions << QStringLiteral("jpg"); }),
         {true, true, false, true, false}},
        {"at least 10K", filter([](FileFilter &f) { f.minSize = 10240; }), {true, false, true, true, false}},
        {"at most 10K", filter([](FileFilter &f) { f.maxSize = 10240; }), {true, true, false, false, true}},
        {"June (after 06-01, before 07-01)",
         filter([](FileFilter &f) { f.firstDay = dayOf(2023, 6, 1); f.beforeDay = dayOf(2023, 7, 1); }),
         {true, false, true, false, false}},
        {"after 06-01", filter([](FileFilter &f) { f.firstDay = dayOf(2023, 6, 1); }), {true, false, true, false, true}},
        {"before 06-01", filter([](FileFilter &f) { f.beforeDay = dayOf(2023, 6, 1); }), {false, false, false, true, false}},
        {"deleted", filter([](FileFilter &f) { f.state = FileState::Deleted; }), {true, true, false, false, true}},
        {"live", filter([](FileFilter &f) { f.state = FileState::Live; }), {false, false, true, true, false}},
        {"ok", filter([](FileFilter &f) { f.addVerdict(VerdictKind::Ok); }), {true, false, false, false, false}},
        {"damaged or partial", filter([](FileFilter &f) { f.addVerdict(VerdictKind::Damaged); f.addVerdict(VerdictKind::Partial); }),
         {false, true, false, true, false}},
        {"deleted images of 10K or more that check out",
         filter([](FileFilter &f) { f.addGroup(TypeGroup::Image); f.minSize = 10240; f.state = FileState::Deleted; f.addVerdict(VerdictKind::Ok); }),
         {true, false, false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.filter.isEmpty(), QByteArray(c.what) == "nothing set");
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(c.filter.matches(files[i]), c.expected[i]) << files[i].name.toStdString();
    }
}

TEST(FileFilterMatch, NtfsTimesFallOnTheDayTheTreeShows)
{
    // Around 2023-05-31 16:00 UTC the tree's dates (eight hours on, less 0.42 s) turn to June 1.
    const uint64_t at16 = (uint64_t(1685548800) + 11644473600ull) * 10000000ull;
    const struct {
        uint64_t fileTime;
        const char *treeDate;
    } cases[] = {
        {at16, "2023年5月31日"},
        {at16 + 4199596, "2023年5月31日"},
        {at16 + 4199597, "2023年6月1日"},
        {at16 + 10000000, "2023年6月1日"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileTime);
        ASSERT_EQ(creationDateText(c.fileTime), QString::fromUtf8(c.treeDate));
        const ShownTime t = shownTimeOfNtfs(c.fileTime);
        ASSERT_TRUE(t.known);
        EXPECT_EQ(t.day(), QByteArray(c.treeDate).contains("6月") ? dayOf(2023, 6, 1) : dayOf(2023, 5, 31));
    }
    EXPECT_FALSE(shownTimeOfNtfs(0).known);
    EXPECT_FALSE(shownTimeOfNtfs(~uint64_t(0)).known);
    EXPECT_EQ(shownTimeOfCivil(1969, 12, 31, 23, 0, 0).day(), -1);
    EXPECT_FALSE(shownTimeOfCivil(2023, 2, 30, 0, 0, 0).known);
    EXPECT_EQ(shownTimeOfFat(FatStamp{2023, 6, 1, 0, 0, 1}).seconds, dayOf(2023, 6, 1) * 86400 + 1);
    EXPECT_FALSE(shownTimeOfFat(FatStamp{}).known);
    EXPECT_FALSE(shownTimeOfCivil(2023, 2, 3, 24, 0, 0).known);
}
