#include "ScanProgress.h"

#include "ui_ScanProgress.h"

#include <QCloseEvent>

ScanProgress::ScanProgress(QWidget *parent) : QWidget(parent), ui(new Ui::ScanProgress)
{
    ui->setupUi(this);
    // A scan runs to its end: minimise and maximise, a close button only while it can be stopped.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowModality(Qt::ApplicationModal);
    connect(ui->stopButton, &QPushButton::clicked, this, [this] {
        ui->stopButton->setEnabled(false);
        emit stopRequested();
    });
}

ScanProgress::~ScanProgress()
{
    delete ui;
}

void ScanProgress::setProgressRange(int minimum, int maximum)
{
    ui->progressBar_Scan->setRange(minimum, maximum);
    ui->progressBar_Scan->setValue(minimum);
}

void ScanProgress::setProgressValue(int value)
{
    ui->progressBar_Scan->setValue(value);
}

void ScanProgress::setScanText(const QString &text)
{
    ui->ScanLabel->setText(text);
}

void ScanProgress::setStoppable(bool stoppable)
{
    stoppable_ = stoppable;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowCloseButtonHint, stoppable);
    if (shown)
        show(); // changing the flags hides the window
    ui->stopButton->setVisible(stoppable);
    ui->stopButton->setEnabled(stoppable);
    if (!stoppable)
        ui->timeLeftLabel->clear();
}

void ScanProgress::setOverall(int permille, qint64 secondsLeft)
{
    QString text = QStringLiteral("总进度 %1%").arg(QString::number(permille / 10.0, 'f', 1));
    if (secondsLeft < 0)
        text += QStringLiteral("，正在估算剩余时间");
    else if (permille < 1000 && secondsLeft > 0)
        text += QStringLiteral("，剩余约 %1:%2:%3")
                    .arg(secondsLeft / 3600)
                    .arg(secondsLeft / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
    ui->timeLeftLabel->setText(text);
    if (permille >= 1000)
        ui->progressBar_Scan->setValue(ui->progressBar_Scan->maximum());
}

void ScanProgress::clearOverall()
{
    ui->timeLeftLabel->clear();
}

void ScanProgress::setStopText(const QString &text)
{
    ui->stopButton->setText(text);
}

// Closing stops a stoppable scan (the window closes when the scan has wound down); other scans
// run to their end, and the program closes the window when they have.
void ScanProgress::closeEvent(QCloseEvent *event)
{
    if (stoppable_) {
        event->ignore();
        ui->stopButton->setEnabled(false);
        emit stopRequested();
        return;
    }
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

QPushButton *ScanProgress::stopButton() const
{
    return ui->stopButton;
}

QLabel *ScanProgress::timeLeftLabel() const
{
    return ui->timeLeftLabel;
}

QProgressBar *ScanProgress::progressBar() const
{
    return ui->progressBar_Scan;
}

QLabel *ScanProgress::scanLabel() const
{
    return ui->ScanLabel;
}
