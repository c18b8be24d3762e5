// Filters on velmo-cli scan and copy over the deleted view of the demo disk: for each combination
// the scan shows exactly the files a plain reading of the unfiltered scan says match (folders kept
// as their paths), and the copy writes exactly those files.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <functional>

namespace {

// One sized line of a scan. It holds the path, the size converted to KiB, whether the path sits
// under either deleted top-level folder, the lower-cased suffix, and the fifth column's verdict
// text.
struct FileLine {
    QString path;
    double kib = 0; // from the size text: the cases keep far from the files' sizes
    bool deleted = false;
    QString ext;
    QString verdict;
};

// Converts size text to KiB by its suffix. "2.93KB" gives 2.93. "1.5MB" gives 1.5 × 1024 = 1536.
// "512B" loses its one-letter suffix and gives 512 / 1024 = 0.5.
double kibOf(const QString &size)
{
    const QString number = size.left(size.size() - 2);
    if (size.endsWith(QStringLiteral("KB")))
        return number.toDouble();
    if (size.endsWith(QStringLiteral("MB")))
        return number.toDouble() * 1024;
    return size.chopped(1).toDouble() / 1024; // "123B"
}

// The file lines of a scan (those with a size: folders show none).
QList<FileLine> filesOf(const QString &out)
{
    // Folders print no size and are skipped. The volume row has no '/' in its path, so it is
    // skipped as well.
    QList<FileLine> files;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList c = line.split(QLatin1Char('\t'));
        if (c.value(1).isEmpty() || !c.value(0).contains(QLatin1Char('/')))
            continue;
        FileLine f;
        f.path = c[0];
        f.kib = kibOf(c[1]);
        // Deletion is judged only by the top-level folder, the same test the filter predicates
        // below rely on.
        f.deleted = f.path.startsWith(QStringLiteral("删除过的文件/")) || f.path.startsWith(QStringLiteral("丢失路径的目录/"));
        f.ext = QFileInfo(f.path).suffix().toLower();
        // value(4) gives an empty string when a line has fewer than five columns, so such a file
        // never matches a verdict case.
        f.verdict = c.value(4);
        files << f;
    }
    return files;
}

QStringList pathsOf(const QList<FileLine> &files)
{
    QStringList paths;
    for (const FileLine &f : files)
        paths << f.path;
    return paths;
}

// The flags are appended to both the scan and the copy. The predicate, run over the unfiltered
// scan, yields the files expected for those flags.
struct FilterCase {
    QStringList args;
    std::function<bool(const FileLine &)> matches;
};

// Here the image type counts only the jpg and png suffixes.
bool isImage(const FileLine &f) { return f.ext == QLatin1String("jpg") || f.ext == QLatin1String("png"); }

const QString kDemoVolume = QStringLiteral("演示盘 64.00M");

TEST(CliFilter, ScanShowsAndCopyWritesExactlyTheMatchingFiles)
{
    const QString image = fixturePath(QStringLiteral("demo.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "demo.img not unpacked";
    // The unfiltered baseline. Each case appends its flags to these same arguments, so only the
    // filter differs between the runs.
    const QStringList scanArgs{"--disk", image, "scan", "0", "--deleted", "--all"};
    const CliResult all = runVelmoCli(scanArgs);
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    const QList<FileLine> everything = filesOf(all.out);
    // Requiring more than 300 files keeps a near-empty baseline from making every case pass
    // trivially.
    ASSERT_GT(everything.size(), 300);

    // "document" is expected to match only txt files. "other" with 1K, and a date before 1990, are
    // expected to match nothing. The "ok" verdict is compared against the verdict text that the
    // unfiltered scan prints.
    const FilterCase cases[] = {
        {{"--type", "image"}, isImage},
        {{"--type", "image", "--state", "deleted"}, [](const FileLine &f) { return isImage(f) && f.deleted; }},
        {{"--type", "txt,zip", "--state", "live"},
         [](const FileLine &f) { return (f.ext == QLatin1String("txt") || f.ext == QLatin1String("zip")) && !f.deleted; }},
        {{"--min-size", "10K"}, [](const FileLine &f) { return f.kib >= 10; }},
        {{"--type", "document", "--max-size", "1K"},
         [](const FileLine &f) { return f.ext == QLatin1String("txt") && f.kib <= 1; }},
        {{"--type", "other", "--min-size", "1K"}, [](const FileLine &) { return false; }}, // the logs are small
        {{"--before", "1990-01-01"}, [](const FileLine &) { return false; }},
        {{"--verdict", "ok", "--state", "deleted"},
         [](const FileLine &f) { return f.deleted && f.verdict == QStringLiteral("完好"); }},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QList<FileLine> expected;
        for (const FileLine &f : everything)
            if (c.matches(f))
                expected << f;
        const CliResult filtered = runVelmoCli(scanArgs + c.args);
        ASSERT_EQ(filtered.status, 0) << filtered.err.toStdString();
        // The paths are compared as ordered lists, so the filtered scan must keep the baseline's
        // order as well as its membership.
        EXPECT_EQ(pathsOf(filesOf(filtered.out)), pathsOf(expected));
        // The stderr summary must carry the expected count. For example, 12 matching files must
        // appear as "velmo-cli: 12 files, ".
        EXPECT_TRUE(filtered.err.contains(QStringLiteral("velmo-cli: %1 files, ").arg(expected.size()))) << filtered.err.toStdString();

        // Ticking both top-level rows under the filter copies exactly the files shown.
        QTemporaryDir out;
        // Picks the volume row and the deleted-files row, with --deleted so the latter exists. The
        // case's filter flags come last. The copy's status is not checked; only what it writes is.
        const CliResult copy = runVelmoCli(QStringList{"--disk", image, "copy", "0", "--deleted", "--pick", kDemoVolume,
                                                       QStringLiteral("删除过的文件"), "--to", out.path()} + c.args);
        QStringList written;
        QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            // Files whose names start with "velmo-" are left out of the count compared with the
            // shown rows.
            if (!name.startsWith(QStringLiteral("velmo-")))
                written << name;
        }
        // (A recycle-bin "$R" file is written under the name its "$I" file keeps.)
        QStringList shownNames;
        for (const FileLine &f : expected)
            shownNames << QFileInfo(f.path).fileName();
        // The count is compared across the whole output tree, so two equal names in different
        // folders still count twice.
        EXPECT_EQ(written.size(), shownNames.size()) << copy.out.toStdString() << copy.err.toStdString();
        for (const QString &name : shownNames) {
            // "$R" names are covered only by the count above, because they are written under
            // another name.
            if (!name.startsWith(QStringLiteral("$R"))) {
                EXPECT_TRUE(written.contains(name)) << name.toStdString();
            }
        }
    }
}

TEST(CliFilter, BadValuesAndCommandsWithoutFiltersAreUsageErrors)
{
    const QString image = fixturePath(QStringLiteral("demo.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "demo.img not unpacked";
    // Usage errors, in order: a non-numeric size, the impossible date February 30, a minimum above
    // the maximum, and a filter flag given to list.
    for (const QStringList &args :
         {QStringList{"scan", "0", "--min-size", "ten"}, QStringList{"scan", "0", "--after", "2023-02-30"},
          QStringList{"scan", "0", "--min-size", "2M", "--max-size", "1M"}, QStringList{"list", "--type", "image"}}) {
        const CliResult run = runVelmoCli(QStringList{"--disk", image} + args);
        // Status 2 with nothing on stdout marks refused usage, as opposed to status 1 for a failed
        // run.
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace
