#pragma once
// The copy progress window: save path, current file, file and total bars, the closing message.
// Closing it cancels a running copy.
#include <QWidget>

namespace Ui {
class CopyFileProgress;
}
class QLabel;
class QProgressBar;

class CopyFileProgress : public QWidget {
    Q_OBJECT
public:
    explicit CopyFileProgress(QWidget *parent = nullptr);
    ~CopyFileProgress() override;

    // Empties the closing message; total bar 0..value at 0.
    void setTotalMaximum(int value);
    void setTotalValue(int value);
    // File bar 0..value at 0.
    void setFileMaximum(int value);
    void setFileValue(int value);
    void setFileName(const QString &name);
    void setFileSize(const QString &size);
    // Shows the destination without one trailing "/".
    void setSavePath(const QString &path);
    // Ends a copy: the closing message (`message`, or the all-copied text when empty), both bars
    // full, a close button; the window is hidden and shown again by the caller.
    void finishCopy(const QString &message = QString());

    static QString completeText();

    QLabel *completeLabel() const;
    QLabel *savePathLabel() const;
    QLabel *fileNameLabel() const;
    QLabel *fileSizeLabel() const;
    QProgressBar *fileBar() const;
    QProgressBar *totalBar() const;

signals:
    // The user closed the window.
    void cancelled();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::CopyFileProgress *ui;
};
