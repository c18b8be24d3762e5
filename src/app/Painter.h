#pragma once
// The preview window: an image file scaled to fit, or a text file (UTF-8, else GBK) over the
// background picture, wrapped to the window's width and scrollable. Each preview sizes the window
// to its content; Esc closes it.
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace Ui {
class Painter;
}
class QLabel;
class QScrollArea;

class Painter : public QWidget {
    Q_OBJECT
public:
    explicit Painter(QWidget *parent = nullptr);
    ~Painter() override;

    static bool isImageExtension(const QString &ext);
    static bool isTextExtension(const QString &ext);
    // What the text view shows for a file's bytes: the decoded text (UTF-8 when the bytes are
    // UTF-8, with or without its byte order mark, else GBK) with CR LF as line ends, or the
    // not-supported message for UTF-16.
    static QString textForBytes(const QByteArray &data);
    static QString unsupportedEncodingText();
    // What the window says instead of a blank: an empty file, a picture that cannot be decoded.
    static QString emptyFileText();
    static QString undecodableImageText();

    // Loads the extracted file `path` of kind `ext` (lower-case suffix) for showing under the
    // title `name`. `background` is the background picture; a damaged image is replaced by it.
    void load(const QString &name, const QString &path, const QString &ext, const QString &background);
    // Shows the window in front of the others.
    void showInFront();

    QLabel *label() const;
    QScrollArea *scrollArea() const;
    // The picture painted behind the label (text views and unknown kinds).
    const QPixmap &backgroundPixmap() const { return background_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showImage(const QImage &image);
    void showText(const QString &text);
    // A message in the middle of the window instead of the file's content.
    void showNotice(const QString &text);
    // The image at its own size, or scaled down (aspect kept) to fit the window.
    void fitImage();
    // The largest window a preview opens with: the screen's free area.
    QSize largestSize() const;

    Ui::Painter *ui;
    QPixmap background_;
    QImage image_; // the image shown, unscaled; null for other kinds
};
