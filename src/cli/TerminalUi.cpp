#include "TerminalUi.h"

#include <unistd.h>

TerminalUi::TerminalUi(QTextStream &err) : err_(err), tty_(::isatty(STDERR_FILENO) == 1) {}

void TerminalUi::setStatusText(const QString &text)
{
    statusTexts << text;
}

void TerminalUi::showScanProgress()
{
    lastDrawn_ = -1;
}

void TerminalUi::closeScanProgress()
{
    if (tty_ && lastDrawn_ >= 0)
        err_ << "\n";
    err_.flush();
    lastDrawn_ = -1;
}

void TerminalUi::setProgressRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = minimum;
    drawProgress();
}

void TerminalUi::setProgressValue(int value)
{
    value_ = value;
    drawProgress();
}

void TerminalUi::setScanText(const QString &text)
{
    // Searches repeat the same text per window; a log shows each new text once.
    if (!tty_ && text != scanText_)
        err_ << text << "\n";
    scanText_ = text;
    drawProgress();
}

void TerminalUi::showCopyProgress()
{
    err_ << "copying\n";
    err_.flush();
}

void TerminalUi::setTotalMaximum(int value)
{
    maximum_ = value;
    minimum_ = 0;
    value_ = 0;
}

void TerminalUi::setTotalValue(int value)
{
    value_ = value;
    drawProgress();
}

void TerminalUi::setFileName(const QString &name)
{
    if (!tty_)
        return;
    err_ << "\r\033[K" << name;
    err_.flush();
}

void TerminalUi::finishCopy(const QString &summary)
{
    copySummary = summary;
    if (tty_)
        err_ << "\n";
    err_.flush();
}

void TerminalUi::information(const QString &title, const QString &text, bool parented)
{
    notices << title + QStringLiteral(": ") + text;
    err_ << title << ": " << text << "\n";
    err_.flush();
}

void TerminalUi::showPermissionNotice()
{
    err_ << "no disk could be read (run as root, or give readable disk images with --disk)\n";
    err_.flush();
}

// A percentage bar on a terminal; percentage steps as lines otherwise.
void TerminalUi::drawProgress()
{
    if (maximum_ <= minimum_)
        return;
    const int percent = int(qint64(value_ - minimum_) * 100 / (maximum_ - minimum_));
    if (percent == lastDrawn_)
        return;
    if (!tty_ && percent % 10 != 0)
        return;
    lastDrawn_ = percent;
    if (tty_) {
        err_ << "\r\033[K" << bar_.line(value_, minimum_, maximum_, scanText_);
    } else {
        err_ << percent << "%\n";
    }
    err_.flush();
}
