#include "CliCommon.h"

#include "ProgressBar.h"
#include "session/DiskList.h"
#include "disk/SizeText.h"
#include "imaging/ImagingSetup.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

QString passName(const ImagingStatus &s)
{
    return imagingPassName(s.pass, s.retryPass, s.retries);
}

QString rateText(double bytesPerSecond)
{
    return BytesToText(uint64_t(bytesPerSecond)) + QStringLiteral("/s");
}

// "[#####     ] 42% forwards: 1.20GB rescued, 64.00KB bad, 35.20MB/s, 2m10s left"
QString imagingLine(const ImagingStatus &s)
{
    QString text = passName(s) + QStringLiteral(": ") + BytesToText(s.rescued) +
                   QStringLiteral(" rescued, ") + BytesToText(s.bad) + QStringLiteral(" bad, ") +
                   rateText(s.bytesPerSecond);
    if (s.secondsLeft >= 0 && s.untried > 0)
        text += QStringLiteral(", ") + remainingTimeText(s.secondsLeft) + QStringLiteral(" left");
    const int permille = s.size ? int((s.size - s.untried) * 1000 / s.size) : 0;
    return progressBarLine(permille, 0, 1000, 0, text);
}

// Draws the progress on stderr: a bar redrawn in place on a terminal, a line per pass in a log.
class ImagingProgressView {
public:
    explicit ImagingProgressView(QTextStream &err) : err_(err), tty_(::isatty(STDERR_FILENO) == 1) { clock_.start(); }

    void show(const ImagingStatus &s)
    {
        if (s.pass != pass_ || s.retryPass != retryPass_) {
            if (tty_ && drawn_)
                err_ << '\n';
            err_ << QStringLiteral("pass %1 (%2) after %3 s, %4 bytes rescued\n")
                        .arg(int(s.pass))
                        .arg(passName(s))
                        .arg(double(clock_.elapsed()) / 1000.0, 0, 'f', 2)
                        .arg(s.rescued);
            pass_ = s.pass;
            retryPass_ = s.retryPass;
            drawn_ = false;
            err_.flush();
        }
        if (!tty_ || (drawn_ && lastDraw_.elapsed() < 200))
            return;
        err_ << "\r\033[K" << imagingLine(s);
        err_.flush();
        drawn_ = true;
        lastDraw_.start();
    }

    void end()
    {
        if (tty_ && drawn_)
            err_ << '\n';
        err_.flush();
    }

private:
    QTextStream &err_;
    bool tty_;
    bool drawn_ = false;
    ImagingPass pass_ = ImagingPass::Done;
    int retryPass_ = 0;
    QElapsedTimer clock_, lastDraw_;
};

QString summaryLine(const ImagingResult &result)
{
    return QStringLiteral("imaged %1 bytes: %2 rescued, %3 unreadable, %4 reads")
        .arg(result.status.size)
        .arg(result.status.rescued)
        .arg(result.unreadable())
        .arg(result.status.reads);
}

} // namespace

int cmdImage(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    for (const QString &flag : args.flags)
        if (flag != QLatin1String("--json"))
            return usageError(err, QStringLiteral("image does not take %1").arg(flag));
    if (!args.picks.isEmpty())
        return usageError(err, QStringLiteral("image takes no --pick"));
    if (args.to.isEmpty())
        return usageError(err, QStringLiteral("image needs --to FILE"));
    bool retriesOk = true;
    const int retries = args.retries.isEmpty() ? 0 : args.retries.toInt(&retriesOk);
    if (!retriesOk || retries < 0 || retries > kMostImagingRetries)
        return usageError(err, QStringLiteral("--retries takes a number of passes from 0 to %1").arg(kMostImagingRetries));
    CliSession s(args, out, err);
    refreshDiskList(s.recovery);
    int row = -1;
    if (!parseRow(s, args, row))
        return kExitUsage;
    Recovery &r = s.recovery;
    const ImagingTarget target = imagingTargetOfRow(r, row);
    if (!target.error.isEmpty())
        return failWith(err, target.error);
    const QString mapPath = args.map.isEmpty() ? defaultMapPath(args.to) : args.map;
    if (const QString problem = imageDestinationProblem(r, target.disk, args.to, mapPath); !problem.isEmpty())
        return failWith(err, problem);

    ImagingJob job = imagingJobFor(r, target, args.to, mapPath);
    job.settings.retries = retries;
    ImagingProgressView view(err);
    job.progress = [&](const ImagingStatus &status) {
        view.show(status);
        return !s.ui.interrupted();
    };
    s.ui.setStoppable(true);
    const ImagingResult result = runImaging(job);
    s.ui.setStoppable(false);
    view.end();
    if (result.outcome == ImagingResult::Outcome::Failed)
        return failWith(err, result.error);
    if (result.outcome == ImagingResult::Outcome::Stopped)
        err << "velmo-cli: stopped (" << passName(result.status)
            << "); image and mapfile are consistent: run the same command again to go on\n";
    else if (result.status.retryPassesEnded > 0)
        err << "velmo-cli: retry passes over the bad sectors: " << result.status.retryPassesEnded << "\n";
    if (args.flags.contains(QStringLiteral("--json"))) {
        const ImagingStatus &st = result.status;
        out << QJsonDocument(QJsonObject{{QStringLiteral("image"), args.to},
                                         {QStringLiteral("map"), mapPath},
                                         {QStringLiteral("bytes"), double(st.size)},
                                         {QStringLiteral("rescued"), double(st.rescued)},
                                         {QStringLiteral("unreadable"), double(result.unreadable())},
                                         {QStringLiteral("untried"), double(st.untried)},
                                         {QStringLiteral("reads"), double(st.reads)},
                                         {QStringLiteral("failedReads"), double(st.failedReads)},
                                         {QStringLiteral("retryPasses"), st.retryPassesEnded},
                                         {QStringLiteral("resumed"), result.resumed},
                                         {QStringLiteral("finished"),
                                          result.outcome == ImagingResult::Outcome::Finished}})
                   .toJson(QJsonDocument::Indented);
    } else {
        out << summaryLine(result) << '\n';
    }
    const bool complete = result.outcome == ImagingResult::Outcome::Finished && result.unreadable() == 0;
    return complete ? kExitDone : kExitFailed;
}
