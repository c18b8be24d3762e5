#pragma once
// The scan progress window: a bar and a line of text, modal while a scan runs, no close button.
#include <QWidget>

namespace Ui {
class ScanProgress;
}
class QLabel;
class QProgressBar;

class ScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget *parent = nullptr);
    ~ScanProgress() override;

    // Sets the bar's range and puts the bar at the minimum.
    void setProgressRange(int minimum, int maximum);
    void setProgressValue(int value);
    void setScanText(const QString &text);

    QProgressBar *progressBar() const;
    QLabel *scanLabel() const;

private:
    Ui::ScanProgress *ui;
};
