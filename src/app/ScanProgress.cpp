#include "ScanProgress.h"

#include "ui_ScanProgress.h"

ScanProgress::ScanProgress(QWidget *parent) : QWidget(parent), ui(new Ui::ScanProgress)
{
    ui->setupUi(this);
    // A scan always runs to its end: minimise and maximise, but no close button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowModality(Qt::ApplicationModal);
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

QProgressBar *ScanProgress::progressBar() const
{
    return ui->progressBar_Scan;
}

QLabel *ScanProgress::scanLabel() const
{
    return ui->ScanLabel;
}
