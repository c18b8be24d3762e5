#include "ImagingProgress.h"

#include "disk/SizeText.h"
#include "ui_ImagingProgress.h"

#include <QCloseEvent>

#include <algorithm>

ImagingProgress::ImagingProgress(QWidget *parent) : QWidget(parent), ui(new Ui::ImagingProgress)
{
    ui->setupUi(this);
    ui->retriesBox->setMaximum(kMostImagingRetries);
    connect(ui->stopButton, &QPushButton::clicked, this, &ImagingProgress::onStopClicked);
}

ImagingProgress::~ImagingProgress()
{
    delete ui;
}

QString ImagingProgress::passText(const ImagingStatus &s)
{
    // Six passes, a seventh when retries are asked for.
    const QString of = QStringLiteral("/%1 ").arg(s.retries > 0 ? 7 : 6);
    const auto step = [&of](int n, const QString &text) { return QString::number(n) + of + text; };
    switch (s.pass) {
    case ImagingPass::Metadata:
        return step(1, QStringLiteral("先读文件系统元数据（分区表、引导扇区、MFT、目录索引、FAT）"));
    case ImagingPass::Forward:
        return step(2, QStringLiteral("顺序复制其余数据，跳过读不出的区域"));
    case ImagingPass::Backward:
        return step(3, QStringLiteral("从后往前复制跳过的区域"));
    case ImagingPass::Sweep:
        return step(4, QStringLiteral("复制剩余的区域"));
    case ImagingPass::Trim:
        return step(5, QStringLiteral("逐扇区修剪坏区边缘"));
    case ImagingPass::Scrape:
        return step(6, QStringLiteral("逐扇区读取坏区内部"));
    case ImagingPass::Retry:
        return step(7, QStringLiteral("重试第%1遍（共%2遍）：逐扇区重读坏扇区，%3")
                           .arg(s.retryPass)
                           .arg(std::max(s.retries, s.retryPass))
                           .arg(retryPassForwards(s.retryPass) ? QStringLiteral("从前往后")
                                                               : QStringLiteral("从后往前")));
    case ImagingPass::Done:
        break;
    }
    return QStringLiteral("完成");
}

int ImagingProgress::retries() const
{
    return ui->retriesBox->value();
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
    ui->label_Pass->setText(passText(s));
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
    const int retried = result.status.retryPassesEnded;
    switch (result.outcome) {
    case ImagingResult::Outcome::Finished:
        if (result.unreadable() == 0)
            text = QStringLiteral("镜像完成，所有数据都已读出。");
        else if (retried == 0)
            text = QStringLiteral("镜像完成，%1 读不出（映射文件中标为坏区，恢复时会计为读不出的数据）。"
                                  "可设置坏扇区重试遍数后再次创建同一镜像，只重读坏扇区。")
                       .arg(BytesToText(result.unreadable()));
        else
            text = QStringLiteral("镜像完成，坏扇区已重试%1遍，仍有 %2 读不出（映射文件中标为坏区，恢复时会计为读不出的数据）。")
                       .arg(retried)
                       .arg(BytesToText(result.unreadable()));
        break;
    case ImagingResult::Outcome::Stopped:
        text = QStringLiteral("已停止。镜像和映射文件一致：再次对同一文件创建镜像会从停下的地方继续。");
        if (result.status.pass == ImagingPass::Retry)
            text += QStringLiteral("（停在重试第%1遍）").arg(result.status.retryPass);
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
QSpinBox *ImagingProgress::retriesBox() const { return ui->retriesBox; }
QProgressBar *ImagingProgress::bar() const { return ui->progressBar; }
