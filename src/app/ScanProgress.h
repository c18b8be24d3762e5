#pragma once
// The scan progress window: a bar and a line of text, modal while a scan runs. A scan that can
// be stopped (the lost-partition search) shows its whole progress with the time left and a stop
// button; closing the window then stops it too. Other scans run to their end.
#include <QWidget>

namespace Ui {
class ScanProgress;
}
class QLabel;
class QProgressBar;
class QPushButton;

class ScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget *parent = nullptr);
    ~ScanProgress() override;

    // Sets the bar's range and puts the bar at the minimum.
    void setProgressRange(int minimum, int maximum);
    void setProgressValue(int value);
    void setScanText(const QString &text);
    // Shows the stop button (and lets closing stop the scan) while `stoppable`.
    void setStoppable(bool stoppable);
    // The whole job's share done (thousandths) and seconds left (-1: not known yet); a finished
    // job also fills the bar of its last step.
    void setOverall(int permille, qint64 secondsLeft);
    // A new scan: no whole-job progress of an earlier one.
    void clearOverall();
    // Text of the stop button ("停止搜索", "停止").
    void setStopText(const QString &text);

    QPushButton *stopButton() const;
    QLabel *timeLeftLabel() const;

    QProgressBar *progressBar() const;
    QLabel *scanLabel() const;

signals:
    // The user asked the running scan to stop.
    void stopRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::ScanProgress *ui;
    bool stoppable_ = false;
};
