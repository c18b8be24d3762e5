#pragma once
// The preview window: an image file shown at its own size, or a text file decoded as GBK over
// the background picture.
#include <QPixmap>
#include <QWidget>

namespace Ui {
class Painter;
}
class QLabel;

class Painter : public QWidget {
    Q_OBJECT
public:
    explicit Painter(QWidget *parent = nullptr);
    ~Painter() override;

    static bool isImageExtension(const QString &ext);
    static bool isTextExtension(const QString &ext);
    // What the text view shows for a file's bytes: the not-supported message when they begin
    // with a byte order mark, else the bytes decoded as GBK.
    static QString textForBytes(const QByteArray &data);
    static QString unsupportedEncodingText();

    // Loads the extracted file `path` of kind `ext` (lower-case suffix) for showing under the
    // title `name`. `background` is the background picture; a damaged image is replaced by it.
    void load(const QString &name, const QString &path, const QString &ext, const QString &background);

    QLabel *label() const;
    // The picture painted behind the label (text views and unknown kinds).
    const QPixmap &backgroundPixmap() const { return background_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::Painter *ui;
    QPixmap background_;
};
