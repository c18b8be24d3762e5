// Verdicts in velmo-cli scan (the fifth column): on the carving cards every output that is one of
// the card's files bit for bit is 完好, every other one 部分 or 损坏; deleted files are checked
// without asking, live ones with --verify; --json carries the verdict.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace {

QSet<QString> manifestHashes(const QString &image)
{
    QSet<QString> hashes;
    QFile f(fixturePath(QString(image).replace(QStringLiteral(".img"), QStringLiteral(".manifest.tsv"))));
    if (!f.open(QIODevice::ReadOnly))
        return hashes;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        hashes << line.section(QLatin1Char('\t'), 3, 3);
    return hashes;
}

struct Line {
    QString path, size, record, mark, verdict;
};

QList<Line> linesOf(const QString &out)
{
    QList<Line> lines;
    for (const QString &l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList c = l.split(QLatin1Char('\t'));
        EXPECT_EQ(c.size(), 5) << l.toStdString();
        lines << Line{c.value(0), c.value(1), c.value(2), c.value(3), c.value(4)};
    }
    return lines;
}

class CliCarveVerdicts : public ::testing::TestWithParam<const char *> {};

TEST_P(CliCarveVerdicts, WholeFilesAreSoundAndEveryOtherOutputIsNot)
{
    const QString name = QString::fromLatin1(GetParam());
    const QString image = fixturePath(name);
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << name.toStdString() << " not unpacked";
    const CliResult scan = runVelmoCli({"--disk", image, "scan", "0", "--carve"});
    ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
    QTemporaryDir out;
    const CliResult copy =
        runVelmoCli({"--disk", image, "copy", "0", "--carve", "--pick", "按文件类型找到的文件", "--to", out.path()});
    ASSERT_FALSE(copy.out.isEmpty()) << copy.err.toStdString();

    const QSet<QString> originals = manifestHashes(name);
    std::map<std::pair<bool, QString>, int> confusion; // (whole original, verdict kind) -> files
    for (const Line &l : linesOf(scan.out)) {
        // A file found only in part is written beside its name, set aside.
        QString written = QDir(out.path()).filePath(l.path);
        if (!QFileInfo(written).isFile())
            written += QStringLiteral(".velmo-partial");
        if (!QFileInfo(written).isFile())
            continue;
        const bool whole = originals.contains(sha256OfFile(written));
        const QString kind = l.verdict.section(QLatin1Char(':'), 0, 0);
        ++confusion[{whole, kind}];
        if (kind.isEmpty())
            continue; // a type without a check
        if (whole)
            EXPECT_EQ(l.verdict, QStringLiteral("完好")) << l.path.toStdString();
        else
            EXPECT_TRUE(kind == QStringLiteral("部分") || kind == QStringLiteral("损坏"))
                << l.path.toStdString() << " " << l.verdict.toStdString();
    }
    std::cout << name.toStdString() << " verdict against truth:\n";
    for (const auto &[key, count] : confusion)
        std::cout << "  " << (key.first ? "whole   " : "partial ") << (key.second.isEmpty() ? "(none)" : key.second.toStdString())
                  << "\t" << count << "\n";
}

INSTANTIATE_TEST_SUITE_P(Cards, CliCarveVerdicts, ::testing::Values("carve-card.img", "carve-cut.img"));

QMap<QString, QString> verdictsOf(const QStringList &args)
{
    const CliResult run = runVelmoCli(args);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    QMap<QString, QString> verdict;
    for (const Line &l : linesOf(run.out))
        verdict[l.path] = l.verdict;
    return verdict;
}

TEST(CliVerdicts, DeletedFilesAreCheckedLiveOnesWithVerifyAndJsonCarriesThem)
{
    const QString fat = fixturePath(QStringLiteral("fat.img"));
    const QString demo = fixturePath(QStringLiteral("demo.img"));
    if (!QFileInfo::exists(fat) || !QFileInfo::exists(demo))
        GTEST_SKIP() << "fat.img or demo.img not unpacked";
    const QMap<QString, QString> deletedFat = verdictsOf({"--disk", fat, "scan", "2", "--deleted"});
    // Clusters taken by a live file: not judged by content.
    EXPECT_EQ(deletedFat.value(QStringLiteral("删除过的文件/reused/_ictim.bin")), QStringLiteral("可能已覆盖"));
    // A JPEG header over random bytes: its data breaks at once.
    EXPECT_TRUE(deletedFat.value(QStringLiteral("删除过的文件/删除的照片.jpg")).startsWith(QStringLiteral("损坏:JPEG")));
    // Random bytes of no known type: no check applies.
    EXPECT_EQ(deletedFat.value(QStringLiteral("删除过的文件/_ONE.TXT")), QString());

    const QMap<QString, QString> deleted = verdictsOf({"--disk", demo, "scan", "0", "--deleted"});
    EXPECT_EQ(deleted.value(QStringLiteral("删除过的文件/照片/2022/旧照片1.jpg")), QStringLiteral("完好"));
    EXPECT_EQ(deleted.value(QStringLiteral("删除过的文件/文档/旧版说明.txt")), QStringLiteral("完好"));
    // Live files only when asked.
    const QString png = QStringLiteral("演示盘 64.00M/工作/项目A/设计/草图.png");
    EXPECT_EQ(verdictsOf({"--disk", demo, "scan", "0", "--all"}).value(png), QString());
    EXPECT_EQ(verdictsOf({"--disk", demo, "scan", "0", "--all", "--verify"}).value(png), QStringLiteral("完好"));

    const CliResult json = runVelmoCli({"--disk", demo, "scan", "0", "--deleted", "--json"});
    bool seen = false;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.out.toUtf8()).array())
        if (v.toObject().value(QStringLiteral("path")).toString() == QStringLiteral("删除过的文件/照片/2022/旧照片1.jpg")) {
            EXPECT_EQ(v.toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("完好"));
            seen = true;
        }
    EXPECT_TRUE(seen);
}

} // namespace
