#pragma once
// Verdicts computed while the tree is shown: each row's bytes are written to a working file on
// the window's thread between events (disk reads stay where the other jobs make them, and only
// while no job runs), and judged on a pool thread; the verdict then shows in its row.
#include "tree/Node.h"
#include "verify/Verdict.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

struct Recovery;

class VerdictRunner : public QObject {
    Q_OBJECT
public:
    VerdictRunner(Recovery &r, const QString &workFolder, QObject *parent = nullptr);
    ~VerdictRunner() override;

    // Checks `rows` after those already waiting.
    void check(const QList<Node> &rows);
    // Forgets what waits (the tree went away).
    void stop();
    bool busy() const { return !queue_.isEmpty() || running_ > 0; }

signals:
    void finished();

private:
    void next();
    void judged(quint64 epoch, Node item, const QString &file, const Verdict &verdict);

    Recovery &r_;
    QString work_;
    QList<Node> queue_;
    QTimer timer_;
    QThreadPool pool_; // its own thread, ended with the runner
    int running_ = 0;
    quint64 epoch_ = 0; // counts stops: results of an older tree are dropped
    quint64 files_ = 0;
};
