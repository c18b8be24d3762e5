// Names the destination cannot hold: lone surrogates, names over 255 bytes of UTF-8, the rename list.
#include "output/OutputName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString repeated(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

int utf8(const QString &s) { return s.toUtf8().size(); }

TEST(OutputName, ReplacesLoneSurrogatesOnly)
{
    const QChar high(0xD83D), low(0xDC31);
    const struct {
        QString in, out;
    } cases[] = {
        {QString("a") + high + low + "b", QString("a") + high + low + "b"}, // a pair stays
        {QString("a") + high + "b", QString("a") + QChar(0xFFFD) + "b"},
        {QString(low) + high, QString(QChar(0xFFFD)) + QChar(0xFFFD)},     // reversed pair
        {QString("x") + high, QString("x") + QChar(0xFFFD)},                // at the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(replaceLoneSurrogates(c.in), c.out) << c.in.toStdU16String().size();
}

TEST(OutputName, LongNamesAreShortenedKeepingTheExtension)
{
    const QString chinese200 = repeated(QStringLiteral("数据恢复测试文件名"), 23).left(200) + QStringLiteral(".txt"); // 604 bytes
    const QString emoji = repeated(QString::fromUtf8("🐱"), 70) + QStringLiteral(".jpeg");                             // 285 bytes
    const QString longExtension = repeated("a", 100) + "." + repeated("b", 200);
    const struct {
        const char *what;
        QString in;
        QString extension;
    } cases[] = {
        {"200 Chinese characters", chinese200, ".txt"},
        {"characters outside the basic plane are not split", emoji, ".jpeg"},
        {"an extension too long to be one is cut with the rest", longExtension, ""},
        {"a dot-file name", "." + repeated("c", 300), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const OutputName n = outputName(c.in, nullptr);
        EXPECT_TRUE(n.renamed);
        EXPECT_LE(utf8(n.name), kMaxNameBytes);
        EXPECT_GT(utf8(n.name), kMaxNameBytes - 4); // as much of the name as fits
        EXPECT_TRUE(n.name.endsWith("~1" + c.extension)) << n.name.toStdString();
        EXPECT_TRUE(c.in.startsWith(n.name.left(n.name.size() - 2 - c.extension.size())));
        EXPECT_EQ(replaceLoneSurrogates(n.name), n.name);
    }
}

TEST(OutputName, ShortenedNamesAreUniqueInTheFolder)
{
    const QString stem = repeated(QStringLiteral("长"), 90);
    QSet<QString> folder;
    const auto taken = [&folder](const QString &n) { return folder.contains(n); };
    for (int i = 0; i < 3; ++i) {
        const OutputName n = outputName(stem + QString::number(i) + ".doc", taken);
        EXPECT_FALSE(folder.contains(n.name));
        folder.insert(n.name);
    }
    EXPECT_EQ(folder.size(), 3);
    EXPECT_TRUE(folder.contains(stem.left(83) + "~3.doc")); // 83 x 3 bytes + "~3.doc"
}

TEST(OutputName, NamesThatFitStayOrAreOnlyMadeSafe)
{
    const QString fits = repeated(QStringLiteral("名"), 85); // exactly 255 bytes
    EXPECT_EQ(outputName(fits, nullptr).name, fits);
    EXPECT_FALSE(outputName(fits, nullptr).renamed);
    EXPECT_TRUE(outputName(fits + "x", nullptr).renamed);
    EXPECT_EQ(outputName("a/b", nullptr).name, "a_b");
    EXPECT_TRUE(outputName("a/b", nullptr).renamed);
    EXPECT_EQ(outputName("..", nullptr).name, "_..");
    EXPECT_FALSE(outputName("普通.txt", [](const QString &) { return true; }).renamed);
}

TEST(OutputName, RenameListIsWrittenNewWithEscapedPaths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(renameListLine({"a\\b\tc\nd\x01", "x"}), "a\\\\b\\tc\\nd\\x01\tx\n");

    const std::vector<RenamedFile> files = {{"目录/" + repeated("长", 100) + ".txt", "目录/" + repeated("长", 82) + "~1.txt"}};
    QString first, second;
    ASSERT_TRUE(writeRenameList(dir.path(), files, &first));
    ASSERT_TRUE(writeRenameList(dir.path(), files, &second));
    EXPECT_EQ(QFileInfo(first).fileName(), "velmo-renamed.txt");
    EXPECT_EQ(QFileInfo(second).fileName(), "velmo-renamed (2).txt");
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], files[0].originalPath + "\t" + files[0].writtenPath);

    EXPECT_TRUE(writeRenameList(dir.path() + "/missing-folder", {}, nullptr)); // nothing to write
    EXPECT_FALSE(writeRenameList(dir.path() + "/missing-folder", files, nullptr));
}

} // namespace
