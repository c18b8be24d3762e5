#pragma once
// RecoveryUi on a terminal: progress and notices on stderr, answers from the command line.
#include "ProgressBar.h"
#include "RecoveryUi.h"

#include <QStringList>
#include <QTextStream>

class TerminalUi : public RecoveryUi {
public:
    explicit TerminalUi(QTextStream &err);

    void begin(ProgressJob job) override;
    void range(int minimum, int maximum) override;
    void advance(int value) override;
    void text(const QString &text) override;
    void end(const QString &summary) override;
    // Ctrl-C stops a stoppable scan (a second one ends the program).
    bool cancelled() override;
    void setStoppable(bool stoppable) override;
    void overall(int permille, int64_t secondsLeft) override;
    // True when Ctrl-C stopped the last stoppable scan.
    bool interrupted() const;
    QString chooseFolder(const QString &) override { return folderAnswer; }
    bool askYesNo(const QString &title, const QString &text) override;
    void setStatusText(const QString &text) override;
    void information(const QString &title, const QString &text, bool parented,
                     NoticeButton button = NoticeButton::Ok) override;
    void showPermissionNotice() override;

    QString folderAnswer;      // the folder the copy writes to
    bool yesAnswer = false;    // the answer to every yes/no question
    QStringList statusTexts;   // every status text, in order
    QStringList notices;       // "title: text" of every information box
    QString copySummary;

private:
    void drawProgress();
    void drawOverall();

    QTextStream &err_;
    bool tty_;
    ProgressJob job_ = ProgressJob::Scan;
    int minimum_ = 0, maximum_ = 0, value_ = 0, lastDrawn_ = -1;
    QString scanText_;
    int overallPermille_ = -1; // the whole job's share done, -1 when the job reports none
    int64_t secondsLeft_ = -1;
    int lastOverallDrawn_ = -1;
    ProgressBar bar_;
};
