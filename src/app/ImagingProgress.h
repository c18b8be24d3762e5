#pragma once
// The imaging window: what is imaged where, the pass running, rescued and bad bytes, read rate,
// time left, a bar, and "停止". Stopping (the button, or closing the window) ends the run with
// image and mapfile consistent; the same files given again go on where it stopped.
#include "imaging/DiskImager.h"

#include <QWidget>

namespace Ui {
class ImagingProgress;
}
class QLabel;
class QProgressBar;
class QPushButton;

class ImagingProgress : public QWidget {
    Q_OBJECT
public:
    explicit ImagingProgress(QWidget *parent = nullptr);
    ~ImagingProgress() override;

    // A new run: its source line and files; the stop request is cleared.
    void start(const QString &source, const QString &imagePath, const QString &mapPath);
    void showStatus(const ImagingStatus &status);
    // The run's end: its summary, the button closes the window from now on.
    void finish(const ImagingResult &result);
    bool stopRequested() const { return stopRequested_; }

    static QString passText(ImagingPass pass);

    QLabel *passLabel() const;
    QLabel *rescuedLabel() const;
    QLabel *resultLabel() const;
    QPushButton *stopButton() const;
    QProgressBar *bar() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onStopClicked();

    Ui::ImagingProgress *ui;
    bool running_ = false;
    bool stopRequested_ = false;
};
