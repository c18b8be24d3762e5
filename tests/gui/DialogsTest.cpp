// The secondary windows: scan progress, copy progress, preview.
#include "GuiTestSupport.h"

#include "CopyFileProgress.h"
#include "Painter.h"
#include "ScanProgress.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCodec>
#include <gtest/gtest.h>

namespace {

// Returns true only when the file opens and every byte is written. An empty array writes nothing
// and still counts as success.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(ScanProgressTest, RangeResetsTheBarAndTheWindowCannotBeClosed)
{
    ScanProgress window;
    window.setProgressValue(5);
    // Setting a range puts the bar back at its minimum: 5 becomes 0 for 0..64560, and the bar
    // reads 10 for 10..20.
    window.setProgressRange(0, 64560);
    EXPECT_EQ(window.progressBar()->value(), 0);
    EXPECT_EQ(window.progressBar()->maximum(), 64560);
    window.setProgressRange(10, 20);
    EXPECT_EQ(window.progressBar()->value(), 10);
    window.setScanText(QStringLiteral("正在扫描"));
    EXPECT_EQ(window.scanLabel()->text(), QStringLiteral("正在扫描"));

    // The minimum and maximum sizes are equal, so the 706 × 261 window cannot be resized. It has a
    // minimise button but no close button.
    EXPECT_EQ(window.size(), QSize(706, 261));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    // show() returns at once, unlike exec(), so the test can go on checking the modal window.
    window.show(); // modal, but does not block
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("CorvidDataRecovery-扫描进度"));
}

TEST(CopyFileProgressTest, SavePathDropsOneTrailingSlash)
{
    CopyFileProgress window;
    const struct {
        const char *in, *shown;
    } cases[] = {{"/media/usb/", "/media/usb"}, {"/media/usb", "/media/usb"}, {"/out//", "/out/"}, {"/", ""}, {"", ""}};
    for (const auto &c : cases) {
        window.setSavePath(QString::fromUtf8(c.in));
        EXPECT_EQ(window.savePathLabel()->text(), QString::fromUtf8(c.shown)) << c.in;
    }
}

TEST(CopyFileProgressTest, BarsLabelsAndFinish)
{
    CopyFileProgress window;
    EXPECT_EQ(window.size(), QSize(742, 300));
    // A new window shows the file bar full and the total bar empty.
    EXPECT_EQ(window.fileBar()->value(), 100);
    EXPECT_EQ(window.totalBar()->value(), 0);
    window.finishCopy();
    EXPECT_EQ(window.completeLabel()->text(), CopyFileProgress::completeText());
    // setTotalMaximum starts a new copy: it clears the closing text and puts the total bar back at
    // 0.
    window.setTotalMaximum(300);
    EXPECT_TRUE(window.completeLabel()->text().isEmpty());
    EXPECT_EQ(window.totalBar()->maximum(), 300);
    EXPECT_EQ(window.totalBar()->value(), 0);
    window.setTotalValue(120);
    // setFileMaximum starts the next file, so the file bar drops from its full 100 to 0.
    window.setFileMaximum(50);
    EXPECT_EQ(window.fileBar()->value(), 0);
    window.setFileValue(25);
    window.setFileName(QStringLiteral("照片.jpg"));
    window.setFileSize(QStringLiteral("2.00MB"));
    EXPECT_EQ(window.fileNameLabel()->text(), QStringLiteral("照片.jpg"));
    EXPECT_EQ(window.fileSizeLabel()->text(), QStringLiteral("2.00MB"));

    // finishCopy with text shows that text in place of completeText, fills both bars to 100 of 100
    // and brings back the close button.
    window.finishCopy(QStringLiteral("3 个文件写入失败"));
    EXPECT_EQ(window.completeLabel()->text(), QStringLiteral("3 个文件写入失败"));
    for (const QProgressBar *bar : {window.fileBar(), window.totalBar()}) {
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), 100);
    }
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
}

// Closing the window during a copy asks first: No lets the copy go on, Yes stops it, and the
// stopped copy's bars stay where it stopped (the engine's last steps do not fill them).
TEST(CopyFileProgressTest, ClosingDuringACopyAsksAndAStopKeepsTheBars)
{
    CopyFileProgress window;
    int cancels = 0;
    QObject::connect(&window, &CopyFileProgress::cancelled, [&cancels] { ++cancels; });
    window.show();
    window.setTotalMaximum(300);
    window.setTotalValue(120);
    window.setFileMaximum(50);
    window.setFileValue(20);

    QString asked;
    answerNextMessageBox(QMessageBox::No, &asked);
    // Closing during a copy asks stopQuestion(). No keeps the window open and emits no cancelled
    // signal.
    window.close();
    EXPECT_EQ(asked, CopyFileProgress::stopQuestion());
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(window.isVisible());
    window.setTotalValue(150); // the copy goes on
    EXPECT_EQ(window.totalBar()->value(), 150);

    answerNextMessageBox(QMessageBox::Yes);
    // Yes emits cancelled once. From then on the file maximum of 8 and the total of 300 are
    // ignored, so the bars stay at 150 of 300 and 20 of 50.
    window.close();
    EXPECT_EQ(cancels, 1);
    window.setFileMaximum(8); // what the engine does before it sees the stop
    window.setTotalValue(300);
    window.finishCopy(QStringLiteral("复制已停止"));
    EXPECT_EQ(window.completeLabel()->text(), QStringLiteral("复制已停止"));
    EXPECT_EQ(window.totalBar()->maximum(), 300);
    EXPECT_EQ(window.totalBar()->value(), 150);
    EXPECT_EQ(window.fileBar()->maximum(), 50);
    EXPECT_EQ(window.fileBar()->value(), 20);

    // After a stop, only setTotalMaximum takes the window out of its frozen state, and later
    // values show again.
    window.setTotalMaximum(10); // the next copy starts with fresh bars
    window.setTotalValue(4);
    EXPECT_EQ(window.totalBar()->value(), 4);
}

TEST(CopyFileProgressTest, WindowClaimsAFullCopyOnlyWhenItWasOne)
{
    QTemporaryDir dir;
    TestWindow w({writeSmallMbrImage(dir.path())}, dir.path() + "/data");
    CopyFileProgress *window = w.copyProgressWindow();
    const QString summary = QStringLiteral("已写入 7 个文件，2 个文件失败");

    // With failed files counted, end shows the summary it was given and leaves the window visible.
    w.recovery().copy.failedFiles = 2;
    w.begin(ProgressJob::Copy);
    w.end(summary);
    EXPECT_EQ(window->completeLabel()->text(), summary);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(w.recovery().copy.copyCancelled); // finishing is not a cancel

    // With no failures, the window shows completeText whatever summary end passes.
    w.recovery().copy.failedFiles = 0;
    w.begin(ProgressJob::Copy);
    w.range(0, 10);
    w.end(QStringLiteral("已写入 9 个文件"));
    EXPECT_EQ(window->completeLabel()->text(), CopyFileProgress::completeText());

    // Closing the window after the copy has ended still sets copyCancelled.
    window->close(); // the user closes the window: the copy stops
    EXPECT_TRUE(w.recovery().copy.copyCancelled);
}

class PainterTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, with an 800 × 600 white PNG at temp2 as the preview
    // background.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        background = dir.path() + "/temp2";
        QImage bg(800, 600, QImage::Format_RGB32);
        bg.fill(Qt::white);
        ASSERT_TRUE(bg.save(background, "PNG"));
    }
    QString path(const char *name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
    QString background;
    Painter painter;
};

TEST_F(PainterTest, ShowsAnImageAtItsOwnSize)
{
    // Qt writes no GIF: a 1 x 1 one by hand.
    const QByteArray gif = QByteArray::fromHex("47494638396101000100800000ff00000000002"
                                               "1f90401000000002c00000000010001000002024401003b");
    for (const char *format : {"JPEG", "PNG", "BMP", "GIF", "ICO", "TIFF"}) {
        // The ICO picture is 64 × 64, and every other format 120 × 64.
        QImage image(format == QByteArray("ICO") ? 64 : 120, 64, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (format == QByteArray("GIF")) {
            bytes = gif;
            // The picture is reset to 1 × 1 so the size checks compare against the hand-made GIF
            // rather than the 120 × 64 red picture.
            image = QImage(1, 1, QImage::Format_RGB32);
        } else {
            ASSERT_TRUE(image.save(&buffer, format)) << format << " (image-format plug-ins installed?)";
        }
        ASSERT_TRUE(writeFile(path("temp"), bytes)); // no suffix: the format comes from the content
        // Every format is loaded with the name photo.JPG and the extension jpg, so only the file's
        // bytes can tell the formats apart.
        painter.load(QStringLiteral("photo.JPG"), path("temp"), QStringLiteral("jpg"), background);
        ASSERT_TRUE(!painter.label()->pixmap(Qt::ReturnByValue).isNull()) << format;
        EXPECT_EQ(painter.label()->pixmap(Qt::ReturnByValue).size(), image.size()) << format;
        // The window is at least 240 × 180. A 120 × 64 picture gets a 240 × 180 window, and so
        // does the 1 × 1 GIF.
        EXPECT_EQ(painter.size(), image.size().expandedTo(QSize(240, 180))) << format; // small ones get room
        EXPECT_EQ(painter.windowTitle(), QStringLiteral("photo.JPG"));
    }
}

TEST_F(PainterTest, DamagedImageShowsTheBackground)
{
    ASSERT_TRUE(writeFile(path("temp"), "not an image"));
    // An unreadable picture gives the background's 800 × 600 window.
    painter.load(QStringLiteral("broken.png"), path("temp"), QStringLiteral("png"), background);
    EXPECT_EQ(painter.size(), QSize(800, 600));
    QFile temp(path("temp"));
    QFile bg(background);
    ASSERT_TRUE(temp.open(QIODevice::ReadOnly) && bg.open(QIODevice::ReadOnly));
    // The bytes at temp are replaced by the background's, so the next preview of that path also
    // shows the background.
    EXPECT_EQ(temp.readAll(), bg.readAll()); // the next view shows the background too
}

TEST_F(PainterTest, TextIsUtf8WhenItIsElseGbk)
{
    const QString chinese = QStringLiteral("恢复的数据\n第二行 abc");
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(chinese);
    const QByteArray utf8 = chinese.toUtf8();
    // Bytes that are not valid UTF-8 are read as GBK. A UTF-8 byte-order mark is dropped, CRLF
    // becomes LF, and UTF-16 byte-order marks of either byte order give the unsupported-encoding
    // text.
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {gbk, chinese},
        {utf8, chinese},
        {QByteArray("\xEF\xBB\xBF") + utf8, chinese},
        // The view reads only the start of a big file: a character cut at the end stays UTF-8.
        {utf8 + QByteArray("\xE6\x95"), chinese},
        {QByteArray("line one\r\nline two"), QStringLiteral("line one\nline two")},
        {QByteArray("\xFF\xFEh\0i\0", 6), Painter::unsupportedEncodingText()},
        {QByteArray("\xFE\xFF\0h\0i", 6), Painter::unsupportedEncodingText()},
        {QByteArray(), Painter::emptyFileText()},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(writeFile(path("temp3"), c.bytes));
        painter.load(QStringLiteral("a.c"), path("temp3"), QStringLiteral("c"), background);
        EXPECT_EQ(painter.label()->text(), c.shown) << c.bytes.toHex().toStdString();
        // Every text view also loads the background picture.
        EXPECT_FALSE(painter.backgroundPixmap().isNull());
    }
}

// Each preview opens at its own content's size, not the previous one's: a long text tall and
// scrollable, a one-liner small, a big picture within the screen and scaled with its aspect kept.
TEST_F(PainterTest, EachPreviewIsSizedToItsContent)
{
    QStringList lines;
    // 400 long lines make a text far taller than any window, so it has to scroll.
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("第 %1 行：一行相当长的文字，用来看窗口怎样换行和滚动。").arg(i);
    ASSERT_TRUE(writeFile(path("long.txt"), lines.join(QLatin1Char('\n')).toUtf8()));
    ASSERT_TRUE(writeFile(path("short.txt"), "ok"));
    painter.show();

    painter.load(QStringLiteral("long.txt"), path("long.txt"), QStringLiteral("txt"), background);
    // Processing events lets the new size and layout take effect before they are read.
    QApplication::processEvents();
    const QSize longSize = painter.size();
    EXPECT_GT(painter.scrollArea()->verticalScrollBar()->maximum(), 0); // more than fits: scrolls
    EXPECT_LE(painter.label()->width(), painter.scrollArea()->viewport()->width()); // wrapped, no side scroll

    painter.load(QStringLiteral("short.txt"), path("short.txt"), QStringLiteral("txt"), background);
    QApplication::processEvents();
    EXPECT_LT(painter.height(), longSize.height());
    EXPECT_EQ(painter.scrollArea()->verticalScrollBar()->maximum(), 0);

    // Narrower window: the text flows again into more, still scrollable lines.
    painter.load(QStringLiteral("long.txt"), path("long.txt"), QStringLiteral("txt"), background);
    QApplication::processEvents();
    const int tallAtWidth = painter.label()->height();
    // Halving the width wraps the text into more lines, so the label grows taller but never wider
    // than the viewport.
    painter.resize(painter.width() / 2, painter.height());
    QApplication::processEvents();
    EXPECT_GT(painter.label()->height(), tallAtWidth);
    EXPECT_LE(painter.label()->width(), painter.scrollArea()->viewport()->width());

    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The picture is three times the screen's width. For example, a 1920 × 1080 screen gives 5760
    // × 1080, an aspect of about 5.33, which a 1920-wide window shows at about 1920 × 360.
    QImage big(screen.width() * 3, screen.height(), QImage::Format_RGB32); // wider than the screen
    big.fill(Qt::green);
    ASSERT_TRUE(big.save(path("big"), "PNG"));
    painter.load(QStringLiteral("big.png"), path("big"), QStringLiteral("png"), background);
    QApplication::processEvents();
    EXPECT_LE(painter.width(), screen.width());
    EXPECT_LE(painter.height(), screen.height());
    QSize shown = painter.label()->pixmap(Qt::ReturnByValue).size();
    const double aspect = double(big.width()) / big.height();
    EXPECT_EQ(shown.width(), painter.width());
    EXPECT_NEAR(double(shown.width()) / shown.height(), aspect, 0.05);

    // At 300 × 300, a picture with a 5.33 aspect is shown at about 300 × 56.
    painter.resize(300, 300); // smaller window: smaller picture, same shape
    QApplication::processEvents();
    shown = painter.label()->pixmap(Qt::ReturnByValue).size();
    EXPECT_EQ(shown.width(), 300);
    EXPECT_NEAR(double(shown.width()) / shown.height(), aspect, 0.05);
}

TEST_F(PainterTest, ComesToTheFrontAndEscCloses)
{
    ASSERT_TRUE(writeFile(path("a.txt"), "text"));
    painter.load(QStringLiteral("a.txt"), path("a.txt"), QStringLiteral("txt"), background);
    painter.showMinimized();
    // showInFront brings a minimised preview back, and Esc hides it.
    painter.showInFront();
    EXPECT_TRUE(painter.isVisible());
    EXPECT_FALSE(painter.isMinimized());
    QTest::keyClick(&painter, Qt::Key_Escape);
    EXPECT_FALSE(painter.isVisible());
}

TEST_F(PainterTest, PreviewKindsByExtension)
{
    for (const char *ext : {"jpg", "bmp", "gif", "jpeg", "ico", "tiff", "png"})
        EXPECT_TRUE(Painter::isImageExtension(QLatin1String(ext))) << ext;
    for (const char *ext : {"txt", "c", "h", "cpp", "htm", "html"})
        EXPECT_TRUE(Painter::isTextExtension(QLatin1String(ext))) << ext;
    // Extensions match in lower case only, so "JPG" is rejected, and "tif" and "hpp" are not in
    // either list.
    for (const char *ext : {"", "JPG", "doc", "tif", "hpp"})
        EXPECT_FALSE(Painter::isImageExtension(QLatin1String(ext)) || Painter::isTextExtension(QLatin1String(ext))) << ext;
}

TEST(MainWindowPreviewTest, ShowAndClosePreview)
{
    QTemporaryDir dir;
    TestWindow w({writeSmallMbrImage(dir.path())}, dir.path() + "/data");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(w.dataFolder() + "/temp", "JPEG"));
    // showPreview titles the window with recovery().previewName. The 40 × 30 picture is shown at
    // its own size in the smallest window, 240 × 180.
    w.recovery().previewName = QStringLiteral("照片.jpg");
    w.showPreview(w.dataFolder() + "/temp", QStringLiteral("jpg"));
    Painter *painter = w.painterWindow();
    EXPECT_TRUE(painter->isVisible());
    EXPECT_EQ(painter->windowTitle(), QStringLiteral("照片.jpg"));
    EXPECT_EQ(painter->label()->pixmap(Qt::ReturnByValue).size(), QSize(40, 30));
    EXPECT_EQ(painter->size(), QSize(240, 180)); // the smallest picture window

    ASSERT_TRUE(writeFile(w.dataFolder() + "/temp3", QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("你好"))));
    // The same painter is reused for the GBK text file, which is read back as 你好.
    w.showPreview(w.dataFolder() + "/temp3", QStringLiteral("txt"));
    EXPECT_EQ(painter->label()->text(), QStringLiteral("你好"));
    EXPECT_FALSE(painter->backgroundPixmap().isNull()); // the installed background picture

    w.closePreview();
    EXPECT_FALSE(painter->isVisible());
}

// Information boxes have one button, OK or Yes as asked, in Chinese like Qt's other standard dialogs.
TEST(MainWindowNoticeTest, InformationBoxesHaveOneChineseButton)
{
    QTemporaryDir dir;
    TestWindow w({}, dir.path());
    // The zero-delay timer runs once the message box's own event loop has started. It records each
    // button's text with the & mnemonic removed, then accepts the box so information() returns. If
    // no box is active, the list stays empty.
    auto buttonsOf = [&w](const QString &title, NoticeButton button) {
        QStringList buttons;
        QTimer::singleShot(0, [&buttons] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton *b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            box->accept();
        });
        // The qualified call runs MainWindow's own information(), not any version TestWindow puts
        // over it.
        w.MainWindow::information(title, QStringLiteral("..."), true, button);
        return buttons;
    };
    EXPECT_EQ(buttonsOf(QStringLiteral("温馨提示"), NoticeButton::Ok), QStringList{QStringLiteral("确定")});
    EXPECT_EQ(buttonsOf(QStringLiteral("重要提示！！！"), NoticeButton::Yes), QStringList{QStringLiteral("是(Y)")});
}
