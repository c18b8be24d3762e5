#pragma once
// The imaging window: what is imaged where, the pass running, rescued and bad bytes, read rate,
// time left, a bar, the retry passes over bad sectors (may be changed while the run goes on: they
// come last), and "停止". Stopping (the button, or closing the window) ends the run with
// image and mapfile consistent; the same files given again go on where it stopped.
#include "imaging/DiskImager.h"

#include <QWidget>

namespace Ui {
class ImagingProgress;
}
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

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
    // Retry passes over bad sectors the user asks for.
    int retries() const;

    static QString passText(const ImagingStatus &status);

    QLabel *passLabel() const;
    QLabel *rescuedLabel() const;
    QLabel *resultLabel() const;
    QPushButton *stopButton() const;
    QSpinBox *retriesBox() const;
    QProgressBar *bar() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onStopClicked();

    Ui::ImagingProgress *ui;
    bool running_ = false;
    bool stopRequested_ = false;
};
