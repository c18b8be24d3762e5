#include "TerminalUi.h"

#include "output/OutputName.h"

#include <csignal>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t interruptSignal = 0;

void onInterrupt(int)
{
    interruptSignal = 1;
    std::signal(SIGINT, SIG_DFL);
}
} // namespace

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

bool TerminalUi::cancelled()
{
    return job_ == ProgressJob::Scan && interruptSignal != 0;
}

bool TerminalUi::interrupted() const
{
    return interruptSignal != 0;
}

void TerminalUi::setStoppable(bool stoppable)
{
    if (stoppable) {
        interruptSignal = 0;
        std::signal(SIGINT, onInterrupt);
    } else {
        std::signal(SIGINT, SIG_DFL);
    }
}

void TerminalUi::overall(int permille, int64_t secondsLeft)
{
    overallPermille_ = permille;
    secondsLeft_ = secondsLeft;
    drawOverall();
}

// The whole job's bar with its time left: on a terminal redrawn in place, in a log every 10 %.
void TerminalUi::drawOverall()
{
    QString left;
    if (secondsLeft_ >= 0 && overallPermille_ < 1000)
        left = remainingTimeText(secondsLeft_) + QStringLiteral(" left");
    if (tty_) {
        err_ << "\r\033[K" << progressBarLine(overallPermille_, 0, 1000, 0, left + QLatin1Char(' ') + scanText_);
        lastDrawn_ = 0;
    } else {
        const int tenth = overallPermille_ / 100;
        if (tenth == lastOverallDrawn_)
            return;
        lastOverallDrawn_ = tenth;
        err_ << "search " << tenth * 10 << "%" << (left.isEmpty() ? QString() : QStringLiteral(", ") + left) << "\n";
    }
    err_.flush();
}

void TerminalUi::text(const QString &text)
{
    if (job_ == ProgressJob::Copy) {
        // The file being written: shown on a terminal only, it would flood a log.
        if (!tty_)
            return;
        err_ << "\r\033[K" << printableText(text);
        err_.flush();
        return;
    }
    // Searches repeat the same text per window; a log shows each new text once.
    if (!tty_ && text != scanText_)
        err_ << printableText(text) << "\n";
    const bool changed = text != scanText_;
    scanText_ = text;
    if (overallPermille_ >= 0 && tty_ && changed)
        drawOverall();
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
    overallPermille_ = -1;
    lastOverallDrawn_ = -1;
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
    // Its lines are ours; what they quote (paths, names) is escaped.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = printableText(line);
    err_ << title << ": " << lines.join(QLatin1Char('\n')) << "\n";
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
    if (overallPermille_ >= 0)
        return; // the whole job's bar is drawn as the job reports it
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
