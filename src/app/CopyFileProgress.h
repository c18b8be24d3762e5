#pragma once
// The copy progress window: save path, current file, file and total bars, the closing message.
// Closing it during a copy asks whether to stop; a stopped copy's bars stay where it stopped.
#include <QWidget>

namespace Ui {
class CopyFileProgress;
}
class QLabel;
class QProgressBar;
class QPlainTextEdit;

class CopyFileProgress : public QWidget {
    Q_OBJECT
public:
    explicit CopyFileProgress(QWidget *parent = nullptr);
    ~CopyFileProgress() override;

    // Starts a copy: empties the closing message; total bar 0..value at 0.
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
    // full unless the copy was stopped, a close button; the window is hidden and shown again by
    // the caller.
    void finishCopy(const QString &message = QString());
    // After a copy that could not write everything: the window grows to show `lines` (one per
    // file that failed) below the closing message. A closing message longer than its line
    // wraps, and the window grows to show it whole.
    void showFailures(const QStringList &lines);
    // The user closed the window to stop the last copy (and said yes).
    bool wasStopped() const { return stopped_; }

    static QString completeText();
    // Asked when the window is closed during a copy.
    static QString stopQuestion();

    QLabel *completeLabel() const;
    QLabel *savePathLabel() const;
    QLabel *fileNameLabel() const;
    QLabel *fileSizeLabel() const;
    QProgressBar *fileBar() const;
    QProgressBar *totalBar() const;
    QPlainTextEdit *failureList() const;

signals:
    // The user closed the window (during a copy: and said yes to stopping it).
    void cancelled();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::CopyFileProgress *ui;
    bool copying_ = false; // between the start and the end of a copy
    bool stopped_ = false; // the user stopped this copy
};
