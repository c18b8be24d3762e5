// velmo-cli find: the rows whose name matches a case-insensitive glob, in scan's line format,
// folders listed as needed; deleted and found-by-content rows too; bad usage.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct FindCase {
    const char *image;
    QStringList args;     // after "find"
    QStringList expected; // the path column of every line, in order
};

class CliFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(CliFind, PrintsTheMatchingRows)
{
    const FindCase c = GetParam();
    const QString image = fixturePath(QString::fromUtf8(c.image));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << c.image << " not unpacked";
    const CliResult run = runVelmoCli(QStringList{QStringLiteral("--disk"), image, QStringLiteral("find")} + c.args);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList paths;
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_EQ(line.count(QLatin1Char('\t')), 4) << line.toStdString();
        paths << line.section(QLatin1Char('\t'), 0, 0);
    }
    EXPECT_EQ(paths, c.expected) << run.out.toStdString();
}

const QString kTree = QStringLiteral("目录树 128.00/");

INSTANTIATE_TEST_SUITE_P(
    Patterns, CliFind,
    ::testing::Values(
        // Six folders deep, never opened by a scan; the case of the pattern does not matter.
        FindCase{"ntfs-tree.img", {"0", "最深.BIN"}, {kTree + "a/b/c/d/e/f/最深.bin"}},
        // ? and [..] sets; both names of a hard link.
        FindCase{"ntfs-tree.img", {"0", "*LINK.tx?"}, {kTree + "links/hardlink.txt"}},
        FindCase{"ntfs-tree.img", {"0", "[hO]*.txt"}, {kTree + "links/hardlink.txt", kTree + "links/original.txt"}},
        // A folder matches like a file.
        FindCase{"ntfs-tree.img", {"0", "中文目录"}, {kTree + "unicode/中文目录"}},
        // Deleted rows only with --deleted.
        FindCase{"ntfs-tree.img", {"0", "piece-0[12].bin"}, {kTree + "frag-work/piece-01.bin"}},
        FindCase{"ntfs-tree.img", {"0", "piece-0[12].bin", "--deleted"},
                 {kTree + "frag-work/piece-01.bin", QStringLiteral("删除过的文件/frag-work/piece-02.bin")}},
        FindCase{"ntfs-tree.img", {"0", "nothing-like-this*"}, {}}));

TEST(CliFindUsage, RefusesAMissingPatternAndUnknownFlags)
{
    const QString image = fixturePath(QStringLiteral("ntfs-tree.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "ntfs-tree.img not unpacked";
    for (const QStringList &args : {QStringList{"0"}, QStringList{"0", " "}, QStringList{"0", "*", "--all"},
                                    QStringList{"0", "*", "extra"}, QStringList{"x", "*"}}) {
        const CliResult run = runVelmoCli(QStringList{QStringLiteral("--disk"), image, QStringLiteral("find")} + args);
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage:"))) << run.err.toStdString();
    }
}

} // namespace
