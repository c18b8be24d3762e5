#include "TerminalUi.h"

#include <unistd.h>

TerminalUi::TerminalUi(QTextStream &err) : err_(err), tty_(::isatty(STDERR_FILENO) == 1) {}

void TerminalUi::begin(ProgressJob job)
{
    job_ = job;
    lastDrawn_ = -1;
    if (job == ProgressJob::Copy) {
        err_ << "copying\n";
        err_.flush();
    }
}

void TerminalUi::range(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = minimum;
    if (job_ == ProgressJob::Scan)
        drawProgress();
}

void TerminalUi::advance(int value)
{
    value_ = value;
    drawProgress();
}

void TerminalUi::text(const QString &text)
{
    if (job_ == ProgressJob::Copy) {
        // The file being written: shown on a terminal only, it would flood a log.
        if (!tty_)
            return;
        err_ << "\r\033[K" << text;
        err_.flush();
        return;
    }
    // Searches repeat the same text per window; a log shows each new text once.
    if (!tty_ && text != scanText_)
        err_ << text << "\n";
    scanText_ = text;
    drawProgress();
}

void TerminalUi::end(const QString &summary)
{
    if (job_ == ProgressJob::Copy) {
        copySummary = summary;
        if (tty_)
            err_ << "\n";
    } else if (tty_ && lastDrawn_ >= 0) {
        err_ << "\n";
    }
    err_.flush();
    lastDrawn_ = -1;
    job_ = ProgressJob::Scan;
}

bool TerminalUi::askYesNo(const QString &title, const QString &text)
{
    err_ << title << ": " << text << (yesAnswer ? " (yes)\n" : " (no)\n");
    err_.flush();
    return yesAnswer;
}

void TerminalUi::setStatusText(const QString &text)
{
    statusTexts << text;
}

void TerminalUi::information(const QString &title, const QString &text, bool, NoticeButton)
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
