#include "Painter.h"

#include "ui_Painter.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTextCodec>

namespace {

// The text view shows only the start of a file: a label cannot show more, and a huge file
// would otherwise be read and laid out in full.
constexpr qint64 kMaxTextBytes = 256 * 1024;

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
    return QStringLiteral("此文件编码不支持预览");
}

QString Painter::textForBytes(const QByteArray &data)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") || data.startsWith("\xEF\xBB\xBF"))
        return unsupportedEncodingText();
    QByteArray text = data;
    text.replace("\r\n", "\n"); // GBK trail bytes never take these values
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(text) : QString::fromLocal8Bit(text);
}

void Painter::load(const QString &name, const QString &path, const QString &ext, const QString &background)
{
    setWindowTitle(name);
    background_ = QPixmap();
    ui->label->setMargin(0);
    if (isImageExtension(ext)) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (!image.isNull() && image.width() != 0) {
            ui->label->setPixmap(QPixmap::fromImage(image));
            ui->label->resize(image.size());
            ui->label->setFont(labelFont(22));
            resize(image.size());
        } else {
            // A damaged image: the background picture takes its place, now and on the next view.
            QFile::remove(path);
            QFile::copy(background, path);
            ui->label->setPixmap(QPixmap(background));
            ui->label->resize(800, 600);
            resize(800, 600);
        }
    } else if (isTextExtension(ext)) {
        background_.load(background);
        QFile file(path);
        QByteArray data;
        if (file.open(QIODevice::ReadOnly))
            data = file.read(kMaxTextBytes);
        ui->label->setFont(labelFont(12));
        ui->label->setMargin(6);
        ui->label->setTextFormat(Qt::AutoText);
        ui->label->setText(textForBytes(data));
        ui->label->resize(size());
    } else {
        background_.load(background);
        ui->label->setFont(labelFont(22));
        ui->label->clear();
        if (!background_.isNull()) {
            ui->label->resize(background_.size());
            resize(background_.size());
        }
    }
    update();
}

QLabel *Painter::label() const
{
    return ui->label;
}

void Painter::paintEvent(QPaintEvent *)
{
    if (background_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, background_);
}
