#include "ProgressBar.h"

#include <QtGlobal>

namespace {
constexpr int kBarWidth = 30;
}

QString remainingTimeText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m%2s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1h%2m").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

QString progressBarLine(int value, int minimum, int maximum, qint64 elapsedMs, const QString &text)
{
    const qint64 span = qMax<qint64>(1, qint64(maximum) - minimum);
    const qint64 done = qBound<qint64>(0, qint64(value) - minimum, span);
    const int percent = int(done * 100 / span);
    const int filled = int(done * kBarWidth / span);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char(' ')) +
                   QStringLiteral("] ") + QString::number(percent) + QLatin1Char('%');
    if (percent >= 1 && done < span && elapsedMs >= 1000) {
        const qint64 leftMs = elapsedMs * (span - done) / done;
        line += QLatin1Char(' ') + remainingTimeText((leftMs + 999) / 1000) + QStringLiteral(" left");
    }
    if (!text.isEmpty())
        line += QLatin1Char(' ') + text;
    return line;
}

QString ProgressBar::line(int value, int minimum, int maximum, const QString &text)
{
    if (!clock_.isValid() || minimum != minimum_ || maximum != maximum_ || value < last_) {
        clock_.start();
        minimum_ = minimum;
        maximum_ = maximum;
    }
    last_ = value;
    return progressBarLine(value, minimum, maximum, clock_.elapsed(), text);
}
