#include "CopyFileProgress.h"

#include "ui_CopyFileProgress.h"

#include <QCloseEvent>

CopyFileProgress::CopyFileProgress(QWidget *parent) : QWidget(parent), ui(new Ui::CopyFileProgress)
{
    ui->setupUi(this);
}

CopyFileProgress::~CopyFileProgress()
{
    delete ui;
}

QString CopyFileProgress::completeText()
{
    return QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！");
}

void CopyFileProgress::setTotalMaximum(int value)
{
    ui->label_complete->clear();
    ui->progressBar_Total->setRange(0, value);
    ui->progressBar_Total->setValue(0);
}

void CopyFileProgress::setTotalValue(int value)
{
    ui->progressBar_Total->setValue(value);
}

void CopyFileProgress::setFileMaximum(int value)
{
    ui->progressBar_File->setRange(0, value);
    ui->progressBar_File->setValue(0);
}

void CopyFileProgress::setFileValue(int value)
{
    ui->progressBar_File->setValue(value);
}

void CopyFileProgress::setFileName(const QString &name)
{
    ui->label_FileName->setText(name);
}

void CopyFileProgress::setFileSize(const QString &size)
{
    ui->label_FileSize->setText(size);
}

void CopyFileProgress::setSavePath(const QString &path)
{
    ui->label_FileSavePath->setText(path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path);
}

void CopyFileProgress::finishCopy(const QString &message)
{
    ui->label_complete->setText(message.isEmpty() ? completeText() : message);
    ui->progressBar_File->setRange(0, 100);
    ui->progressBar_File->setValue(100);
    ui->progressBar_Total->setRange(0, 100);
    ui->progressBar_Total->setValue(100);
    // Hides the window (not a close: that would count as a cancel).
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    hide();
}

void CopyFileProgress::closeEvent(QCloseEvent *event)
{
    emit cancelled();
    event->accept();
}

QLabel *CopyFileProgress::completeLabel() const { return ui->label_complete; }
QLabel *CopyFileProgress::savePathLabel() const { return ui->label_FileSavePath; }
QLabel *CopyFileProgress::fileNameLabel() const { return ui->label_FileName; }
QLabel *CopyFileProgress::fileSizeLabel() const { return ui->label_FileSize; }
QProgressBar *CopyFileProgress::fileBar() const { return ui->progressBar_File; }
QProgressBar *CopyFileProgress::totalBar() const { return ui->progressBar_Total; }
