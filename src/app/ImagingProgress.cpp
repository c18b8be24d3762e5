#include "ImagingProgress.h"

#include "disk/SizeText.h"
#include "ui_ImagingProgress.h"

#include <QCloseEvent>

ImagingProgress::ImagingProgress(QWidget *parent) : QWidget(parent), ui(new Ui::ImagingProgress)
{
    ui->setupUi(this);
    connect(ui->stopButton, &QPushButton::clicked, this, &ImagingProgress::onStopClicked);
}

ImagingProgress::~ImagingProgress()
{
    delete ui;
}

QString ImagingProgress::passText(ImagingPass pass)
{
    switch (pass) {
    case ImagingPass::Metadata:
        return QStringLiteral("1/6 先读文件系统元数据（分区表、引导扇区、MFT、目录索引、FAT）");
    case ImagingPass::Forward:
        return QStringLiteral("2/6 顺序复制其余数据，跳过读不出的区域");
    case ImagingPass::Backward:
        return QStringLiteral("3/6 从后往前复制跳过的区域");
    case ImagingPass::Sweep:
        return QStringLiteral("4/6 复制剩余的区域");
    case ImagingPass::Trim:
        return QStringLiteral("5/6 逐扇区修剪坏区边缘");
    case ImagingPass::Scrape:
        return QStringLiteral("6/6 逐扇区读取坏区内部");
    case ImagingPass::Done:
        break;
    }
    return QStringLiteral("完成");
}

void ImagingProgress::start(const QString &source, const QString &imagePath, const QString &mapPath)
{
    running_ = true;
    stopRequested_ = false;
    ui->label_Source->setText(source.simplified());
    ui->label_ImagePath->setText(imagePath);
    ui->label_MapPath->setText(mapPath);
    ui->label_Result->clear();
    ui->progressBar->setValue(0);
    ui->stopButton->setText(QStringLiteral("停止"));
    ui->stopButton->setEnabled(true);
}

void ImagingProgress::showStatus(const ImagingStatus &s)
{
    ui->label_Pass->setText(passText(s.pass));
    ui->label_Rescued->setText(BytesToText(s.rescued) + QStringLiteral(" / ") + BytesToText(s.size));
    ui->label_Bad->setText(BytesToText(s.bad) + QStringLiteral("（读取失败 %1 次）").arg(s.failedReads));
    ui->label_Rate->setText(BytesToText(uint64_t(s.bytesPerSecond)) + QStringLiteral("/s"));
    ui->label_TimeLeft->setText(s.secondsLeft >= 0 && s.untried > 0
                                    ? QStringLiteral("%1 分 %2 秒").arg(s.secondsLeft / 60).arg(s.secondsLeft % 60)
                                    : QStringLiteral("—"));
    ui->progressBar->setValue(s.size ? int((s.size - s.untried) * 1000 / s.size) : 0);
}

void ImagingProgress::finish(const ImagingResult &result)
{
    running_ = false;
    if (result.outcome != ImagingResult::Outcome::Failed)
        showStatus(result.status);
    QString text;
    switch (result.outcome) {
    case ImagingResult::Outcome::Finished:
        text = result.unreadable() == 0
                   ? QStringLiteral("镜像完成，所有数据都已读出。")
                   : QStringLiteral("镜像完成，%1 读不出（映射文件中标为坏区，恢复时会计为读不出的数据）。")
                         .arg(BytesToText(result.unreadable()));
        break;
    case ImagingResult::Outcome::Stopped:
        text = QStringLiteral("已停止。镜像和映射文件一致：再次对同一文件创建镜像会从停下的地方继续。");
        break;
    case ImagingResult::Outcome::Failed:
        text = QStringLiteral("镜像失败：") + result.error;
        break;
    }
    ui->label_Result->setText(text);
    ui->stopButton->setText(QStringLiteral("关闭"));
    ui->stopButton->setEnabled(true);
}

void ImagingProgress::onStopClicked()
{
    if (!running_) {
        close();
        return;
    }
    stopRequested_ = true;
    ui->stopButton->setEnabled(false);
}

void ImagingProgress::closeEvent(QCloseEvent *event)
{
    if (running_) // stops the run; the window goes once it has
        stopRequested_ = true;
    event->accept();
}

QLabel *ImagingProgress::passLabel() const { return ui->label_Pass; }
QLabel *ImagingProgress::rescuedLabel() const { return ui->label_Rescued; }
QLabel *ImagingProgress::resultLabel() const { return ui->label_Result; }
QPushButton *ImagingProgress::stopButton() const { return ui->stopButton; }
QProgressBar *ImagingProgress::bar() const { return ui->progressBar; }
