#include "Painter.h"

#include "ui_Painter.h"

#include "output/Preview.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace {

// The text view shows only the start of a file: a huge file would otherwise be read and laid out
// in full.
constexpr qint64 kMaxTextBytes = 256 * 1024;
// A text preview opens at least this large and at most this wide (longer lines wrap).
const QSize kSmallestText(320, 200);
constexpr int kWidestText = 900;
// Lines measured for the width of a text preview.
constexpr int kMeasuredLines = 400;
// A picture smaller than this is shown at its size in the middle of a window this large.
const QSize kSmallestImageWindow(240, 180);

QFont labelFont(int points)
{
    QFont font(QStringLiteral("黑体"));
    font.setPointSize(points);
    return font;
}

} // namespace

Painter::Painter(QWidget *parent) : QWidget(parent), ui(new Ui::Painter)
{
    ui->setupUi(this);
    ui->scrollArea->setMinimumSize(1, 1); // a tiny picture gets a window of its size
    // The background picture shows through the scroll area.
    ui->scrollArea->viewport()->setAutoFillBackground(false);
    ui->label->setAutoFillBackground(false);
}

Painter::~Painter()
{
    delete ui;
}

bool Painter::isImageExtension(const QString &ext)
{
    static const QStringList kinds = {QStringLiteral("jpg"), QStringLiteral("bmp"),  QStringLiteral("gif"),
                                      QStringLiteral("jpeg"), QStringLiteral("ico"), QStringLiteral("tiff"),
                                      QStringLiteral("png")};
    return kinds.contains(ext);
}

bool Painter::isTextExtension(const QString &ext)
{
    static const QStringList kinds = {QStringLiteral("txt"), QStringLiteral("c"),   QStringLiteral("h"),
                                      QStringLiteral("cpp"), QStringLiteral("htm"), QStringLiteral("html")};
    return kinds.contains(ext);
}

QString Painter::unsupportedEncodingText()
{
    return previewUnsupportedText();
}

QString Painter::textForBytes(const QByteArray &data)
{
    QByteArray text = data;
    text.replace("\r\n", "\n"); // neither UTF-8 nor GBK multi-byte characters hold these bytes
    return previewTextOf(text);
}

QSize Painter::largestSize() const
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize(800, 600);
}

void Painter::showImage(const QImage &image)
{
    image_ = image;
    ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->label->setWordWrap(false);
    ui->label->setMargin(0);
    ui->label->setAlignment(Qt::AlignCenter);
    ui->label->setFont(labelFont(22));
    resize(image.size().expandedTo(kSmallestImageWindow).boundedTo(largestSize()));
    fitImage();
}

void Painter::fitImage()
{
    if (image_.isNull())
        return;
    const QSize room = size();
    if (image_.width() <= room.width() && image_.height() <= room.height())
        ui->label->setPixmap(QPixmap::fromImage(image_));
    else
        ui->label->setPixmap(QPixmap::fromImage(image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void Painter::showText(const QString &text)
{
    ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lines wrap between words; a word longer than the window scrolls sideways.
    ui->scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->label->setFont(labelFont(12));
    ui->label->setMargin(6);
    ui->label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    ui->label->setTextFormat(Qt::AutoText); // an HTML file shows formatted
    ui->label->setWordWrap(true);
    ui->label->setText(text);

    // As wide as the longest line needs (within bounds), as high as the wrapped text.
    const QFontMetrics metrics(ui->label->font());
    int widest = 0;
    int lines = 0;
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
        if (++lines == kMeasuredLines)
            break;
    }
    const QSize largest = largestSize();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int chrome = 2 * ui->label->margin() + 2 * ui->label->frameWidth() + scrollBar;
    const int width = qBound(kSmallestText.width(), widest + chrome, std::min(kWidestText, largest.width()));
    const int textHeight = ui->label->heightForWidth(width - scrollBar);
    const int height = qBound(kSmallestText.height(), textHeight, largest.height() * 3 / 4);
    resize(width, height);
}

void Painter::load(const QString &name, const QString &path, const QString &ext, const QString &background)
{
    setWindowTitle(name);
    background_ = QPixmap();
    image_ = QImage();
    ui->label->clear();
    ui->scrollArea->verticalScrollBar()->setValue(0);
    if (isImageExtension(ext)) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const bool empty = QFileInfo(path).size() == 0;
        const QImage image = reader.read();
        if (!image.isNull() && image.width() != 0) {
            showImage(image);
        } else {
            // A damaged image: the background picture takes its place, now and on the next view,
            // and the window says why there is no picture.
            QFile::remove(path);
            QFile::copy(background, path);
            background_.load(background);
            resize(QSize(800, 600).boundedTo(largestSize()));
            showNotice(empty ? emptyFileText() : undecodableImageText());
        }
    } else if (isTextExtension(ext)) {
        background_.load(background);
        QFile file(path);
        QByteArray data;
        if (file.open(QIODevice::ReadOnly))
            data = file.read(kMaxTextBytes);
        if (data.isEmpty())
            showNotice(emptyFileText());
        else
            showText(textForBytes(data));
    } else {
        background_.load(background);
        ui->label->setFont(labelFont(22));
        if (!background_.isNull())
            resize(background_.size().boundedTo(largestSize()));
    }
    update();
}

QString Painter::emptyFileText()
{
    return QStringLiteral("此文件是空的（0 字节），没有可以预览的内容");
}

QString Painter::undecodableImageText()
{
    return QStringLiteral("无法显示这张图片：数据已损坏、不完整或不是图片格式");
}

void Painter::showNotice(const QString &text)
{
    image_ = QImage();
    ui->label->setFont(labelFont(16));
    ui->label->setMargin(12);
    ui->label->setWordWrap(true);
    ui->label->setAlignment(Qt::AlignCenter);
    ui->label->setTextFormat(Qt::PlainText);
    ui->label->setText(text);
    if (size().width() < kSmallestText.width() || size().height() < kSmallestText.height())
        resize(size().expandedTo(kSmallestText));
}

void Painter::showInFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

QLabel *Painter::label() const
{
    return ui->label;
}

QScrollArea *Painter::scrollArea() const
{
    return ui->scrollArea;
}

void Painter::paintEvent(QPaintEvent *)
{
    if (background_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, background_);
}

void Painter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

void Painter::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
