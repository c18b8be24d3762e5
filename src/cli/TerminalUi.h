#pragma once
// RecoveryUi on a terminal: progress and notices on stderr, answers from the command line.
#include "ProgressBar.h"
#include "RecoveryUi.h"

#include <QStringList>
#include <QTextStream>

class TerminalUi : public RecoveryUi {
public:
    explicit TerminalUi(QTextStream &err);

    void setStatusText(const QString &text) override;
    void showScanProgress() override;
    void closeScanProgress() override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    void setScanText(const QString &text) override;
    void showCopyProgress() override;
    void setTotalMaximum(int value) override;
    void setTotalValue(int value) override;
    void setFileMaximum(int value) override {}
    void setFileValue(int value) override {}
    void setFileName(const QString &name) override;
    void setFileSize(const QString &size) override {}
    void setSavePath(const QString &path) override {}
    void finishCopy(const QString &summary) override;
    void processEvents() override {}
    void information(const QString &title, const QString &text, bool parented) override;
    QString chooseFolder(const QString &caption) override { return folderAnswer; }
    void showPermissionNotice() override;
    void closePreview() override {}
    void showPreview(const QString &path, const QString &ext) override {}
    void diskListChanged() override {}
    void treeReset() override {}
    void showTreePage() override {}
    QIcon driveIcon() override { return {}; }
    QIcon folderIcon() override { return {}; }
    QIcon fileTypeIcon(const QString &name) override { return {}; }
    void debugLog(const QString &text) override {}

    QString folderAnswer;      // the folder the copy writes to
    QStringList statusTexts;   // every status text, in order
    QStringList notices;       // "title: text" of every information box
    QString copySummary;

private:
    void drawProgress();

    QTextStream &err_;
    bool tty_;
    int minimum_ = 0, maximum_ = 0, value_ = 0, lastDrawn_ = -1;
    QString scanText_;
    ProgressBar bar_;
};
