#pragma once
// The progress line of a terminal: a bar, the percentage and the time left, estimated from the
// pace so far.
#include <QElapsedTimer>
#include <QString>

// "[#########                     ] 30% 2m20s left TEXT" (no time before 1 % or 1 s of work).
QString progressBarLine(int value, int minimum, int maximum, qint64 elapsedMs, const QString &text);
// "45s", "2m05s", "1h02m".
QString remainingTimeText(qint64 seconds);

// The line for the current value; timing restarts when the range changes or the value goes back.
class ProgressBar {
public:
    QString line(int value, int minimum, int maximum, const QString &text);

private:
    QElapsedTimer clock_;
    int minimum_ = 0, maximum_ = 0, last_ = 0;
};
