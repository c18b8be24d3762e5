// Clicking files of the demo image: pictures and texts are extracted to the preview's working
// files and shown; GBK text decodes, a byte order mark gives the fixed message.
#include "OutputSupport.h"
#include "output/Preview.h"
#include "output/WalkerOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include "tree/NodeModel.h"
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("demo.img");

QString manifestSha(const QString &path)
{
    for (const ManifestRow &row : readManifest(QStringLiteral("demo")))
        if (row.path == path)
            return row.sha256;
    return {};
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct PreviewFixture : ::testing::Test {
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "fixture demo.img not unpacked";
    }
    // Clicks the row at `path` and returns the working file it was shown from ("" when none).
    QString click(ScannedImage &s, const QString &path)
    {
        Node item = s.item(path);
        if (!item) {
            ADD_FAILURE() << "no tree path " << path.toStdString();
            return {};
        }
        const int before = s.e.ui.previews.size();
        previewClicked(s.e.r, item->index());
        if (s.e.ui.previews.size() == before)
            return {};
        return s.e.ui.previews.last().section(QLatin1Char('|'), 0, 0);
    }
};

TEST_F(PreviewFixture, PicturesAndTextsAreExtractedFromTheDiskAndShown)
{
    ScannedImage s(fixturePath(kImage));
    struct Case { QString path, ext, workingFile; };
    const Case cases[] = {
        {QStringLiteral("照片/2024/猫咪.jpg"), QStringLiteral("jpg"), QStringLiteral("temp")},
        {QStringLiteral("照片/截图.png"), QStringLiteral("png"), QStringLiteral("temp")},
        {QStringLiteral("文档/会议纪要-GBK.txt"), QStringLiteral("txt"), QStringLiteral("temp3")},
        {QStringLiteral("文档/说明-UTF8-BOM.txt"), QStringLiteral("txt"), QStringLiteral("temp3")},
    };
    for (const Case &c : cases) {
        const QString shown = click(s, c.path);
        EXPECT_EQ(shown, s.e.r.platform.dataFolder() + QLatin1Char('/') + c.workingFile) << c.path.toStdString();
        EXPECT_EQ(s.e.ui.previews.last().section(QLatin1Char('|'), 1), c.ext);
        EXPECT_EQ(sha256OfFile(shown), manifestSha(c.path)) << c.path.toStdString();
        EXPECT_EQ(s.e.r.previewExt, c.ext);
        EXPECT_EQ(s.e.r.previewName, c.path.section(QLatin1Char('/'), -1));
        EXPECT_EQ(s.e.r.idle, 1);
        if (c.workingFile == QLatin1String("temp")) {
            EXPECT_FALSE(QImage(shown).isNull()) << c.path.toStdString();
        }
    }
}

TEST_F(PreviewFixture, GbkAndUtf8TextDecodeAndUtf16GivesTheMessage)
{
    ScannedImage s(fixturePath(kImage));
    const QString gbk = previewTextOf(contents(click(s, QStringLiteral("文档/会议纪要-GBK.txt"))));
    EXPECT_FALSE(gbk.isEmpty());
    EXPECT_FALSE(gbk.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(gbk.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))));
    EXPECT_TRUE(previewTextOf(contents(click(s, QStringLiteral("文档/说明-UTF8-BOM.txt"))))
                    .startsWith(QStringLiteral("说明\r\n这个文件以 UTF-8 编码保存")));
    EXPECT_EQ(previewTextOf(QByteArray("\xFF\xFEh\0i\0", 6)), QStringLiteral("此文件编码不支持预览"));
}

TEST_F(PreviewFixture, OtherFilesCloseThePreview)
{
    ScannedImage s(fixturePath(kImage));
    s.e.ui.events.clear();
    Node folder = s.item(QStringLiteral("文档"));
    ASSERT_TRUE(folder);
    previewClicked(s.e.r, folder->index()); // no dot: the suffix is the whole name
    EXPECT_TRUE(s.e.ui.events.contains(QStringLiteral("closePreview")));
    EXPECT_TRUE(s.e.ui.previews.isEmpty());
    EXPECT_EQ(previewSuffixOf(QStringLiteral("photo.JPG")), QStringLiteral("jpg"));
    EXPECT_EQ(previewSuffixOf(QStringLiteral("Makefile")), QStringLiteral("makefile"));
}

} // namespace

// A file whose record cannot be read is not previewed: the window closes, the status says so,
// and the previous file's bytes are not shown under the new name.
TEST_F(PreviewFixture, UnreadableRecordShowsNothingStale)
{
    ScannedImage s(fixturePath(kImage));
    ASSERT_FALSE(click(s, QStringLiteral("文档/会议纪要-GBK.txt")).isEmpty());
    s.e.platform.failRange(0, uint64_t(1) << 40); // the disk stops answering
    s.e.ui.events.clear();
    const int shown = s.e.ui.previews.size();
    EXPECT_TRUE(click(s, QStringLiteral("文档/说明-UTF8-BOM.txt")).isEmpty());
    EXPECT_EQ(s.e.ui.previews.size(), shown);
    EXPECT_TRUE(s.e.ui.events.contains(QStringLiteral("closePreview")));
    EXPECT_EQ(s.e.ui.statusTexts.last(), QStringLiteral("无法读取此文件，不能预览"));
    EXPECT_FALSE(QFileInfo::exists(s.e.r.platform.dataFolder() + QStringLiteral("/temp3")));
    EXPECT_EQ(s.e.r.idle, 1);
}
