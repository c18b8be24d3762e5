#include "VerdictRunner.h"

#include "output/RowVerdicts.h"
#include "state/Recovery.h"
#include "tree/NodeModel.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

namespace {

constexpr int kMostRunning = 2;  // files written and waiting for their verdict
constexpr int kBusyRetryMs = 250; // another job reads the disk: look again later

} // namespace

VerdictRunner::VerdictRunner(Recovery &r, const QString &workFolder, QObject *parent)
    : QObject(parent), r_(r), work_(workFolder)
{
    pool_.setMaxThreadCount(1);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &VerdictRunner::next);
    connect(r_.model, &QAbstractItemModel::modelAboutToBeReset, this, &VerdictRunner::stop);
}

VerdictRunner::~VerdictRunner()
{
    stop();
    pool_.waitForDone();
}

void VerdictRunner::check(const QList<Node> &rows)
{
    queue_ += rows;
    if (!timer_.isActive())
        timer_.start(0);
}

void VerdictRunner::stop()
{
    queue_.clear();
    ++epoch_;
    timer_.stop();
}

void VerdictRunner::next()
{
    if (queue_.isEmpty() || running_ >= kMostRunning)
        return;
    if (r_.idle == 0) {
        timer_.start(kBusyRetryMs);
        return;
    }
    const Node item = queue_.takeFirst();
    const QString file = QDir(work_).filePath(QStringLiteral("verdict-%1").arg(++files_));
    VerifyHints hints;
    r_.idle = 0;
    const bool written = extractRowContent(r_, item, file, hints);
    r_.idle = 1;
    if (!written && !hints.overwritten && !hints.partial) {
        QFile::remove(file);
        showVerdict(r_, item, Verdict());
    } else {
        ++running_;
        const quint64 epoch = epoch_;
        pool_.start([this, epoch, item, file, hints, written] {
            const Verdict verdict = written ? verifyFile(file, hints) : verifyBytes(QByteArray(), hints);
            QMetaObject::invokeMethod(this, [=] { judged(epoch, item, file, verdict); }, Qt::QueuedConnection);
        });
    }
    if (!queue_.isEmpty())
        timer_.start(0);
}

void VerdictRunner::judged(quint64 epoch, Node item, const QString &file, const Verdict &verdict)
{
    --running_;
    QFile::remove(file);
    if (epoch == epoch_)
        showVerdict(r_, item, verdict);
    if (!queue_.isEmpty() && !timer_.isActive())
        timer_.start(0);
    if (!busy())
        emit finished();
}
