#include "CopyFileProgress.h"

#include "ui_CopyFileProgress.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <algorithm>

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

QString CopyFileProgress::stopQuestion()
{
    return QStringLiteral("确定要停止复制吗？已复制的文件会保留。");
}

void CopyFileProgress::setTotalMaximum(int value)
{
    // A new copy.
    copying_ = true;
    stopped_ = false;
    ui->label_complete->clear();
    showFailures({});
    ui->progressBar_Total->setRange(0, value);
    ui->progressBar_Total->setValue(0);
}

void CopyFileProgress::setTotalValue(int value)
{
    if (stopped_) // the bars keep showing where the copy stopped
        return;
    ui->progressBar_Total->setValue(value);
}

void CopyFileProgress::setFileMaximum(int value)
{
    if (stopped_) // the bars keep showing where the copy stopped
        return;
    ui->progressBar_File->setRange(0, value);
    ui->progressBar_File->setValue(0);
}

void CopyFileProgress::setFileValue(int value)
{
    if (stopped_) // the bars keep showing where the copy stopped
        return;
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
    copying_ = false;
    if (!stopped_) {
        ui->progressBar_File->setRange(0, 100);
        ui->progressBar_File->setValue(100);
        ui->progressBar_Total->setRange(0, 100);
        ui->progressBar_Total->setValue(100);
    }
    // Hides the window (not a close: that would count as a cancel).
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    hide();
}

void CopyFileProgress::closeEvent(QCloseEvent *event)
{
    if (copying_) {
        // The copy waits for the answer; No lets it go on.
        if (QMessageBox::question(this, QStringLiteral("停止复制"), stopQuestion(), QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        stopped_ = true;
    }
    emit cancelled();
    event->accept();
}

void CopyFileProgress::showFailures(const QStringList &lines)
{
    const bool any = !lines.isEmpty();
    QLabel *end = ui->label_complete;
    end->setWordWrap(true);
    const QRect oneLine(103, 250, 571, 31);
    const bool fits = end->fontMetrics().horizontalAdvance(end->text()) <= oneLine.width();
    if (any) {
        end->setGeometry(20, 230, 702, 66);
        setFixedSize(742, 480);
    } else if (fits) {
        end->setGeometry(oneLine);
        setFixedSize(742, 300);
    } else {
        // A long end text: the whole width, as many lines as it needs.
        const int height = std::max(oneLine.height(), end->heightForWidth(702));
        end->setGeometry(20, 235, 702, height);
        setFixedSize(742, std::max(300, 235 + height + 15));
    }
    ui->failureList->setPlainText(lines.join(QLatin1Char('\n')));
    ui->failureList->setVisible(any);
}

QLabel *CopyFileProgress::completeLabel() const { return ui->label_complete; }
QLabel *CopyFileProgress::savePathLabel() const { return ui->label_FileSavePath; }
QLabel *CopyFileProgress::fileNameLabel() const { return ui->label_FileName; }
QLabel *CopyFileProgress::fileSizeLabel() const { return ui->label_FileSize; }
QProgressBar *CopyFileProgress::fileBar() const { return ui->progressBar_File; }
QProgressBar *CopyFileProgress::totalBar() const { return ui->progressBar_Total; }
QPlainTextEdit *CopyFileProgress::failureList() const { return ui->failureList; }
