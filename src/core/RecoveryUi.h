#pragma once
// Everything the engine needs from a user interface. The GUI implements it with widgets,
// velmo-cli on the terminal, tests as a recorder.
#include <QIcon>
#include <QString>

class RecoveryUi {
public:
    virtual ~RecoveryUi() = default;

    // Status bar text.
    virtual void setStatusText(const QString &text) = 0;

    // Scan progress window.
    virtual void showScanProgress() = 0;
    virtual void closeScanProgress() = 0;
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void setScanText(const QString &text) = 0;

    // Copy progress window.
    virtual void showCopyProgress() = 0;
    virtual void setTotalMaximum(int value) = 0;
    virtual void setTotalValue(int value) = 0;
    virtual void setFileMaximum(int value) = 0;
    virtual void setFileValue(int value) = 0;
    virtual void setFileName(const QString &name) = 0;
    virtual void setFileSize(const QString &size) = 0;
    virtual void setSavePath(const QString &path) = 0;
    // End of a copy; `summary` tells how many files were written and how many failed.
    virtual void finishCopy(const QString &summary) = 0;

    // Lets pending events run (keeps a window alive during long work).
    virtual void processEvents() = 0;

    // A one-button information box. `parented` tells whether the box belongs to the main window.
    virtual void information(const QString &title, const QString &text, bool parented) = 0;
    // Asks for an existing folder; empty when cancelled.
    virtual QString chooseFolder(const QString &caption) = 0;
    // The notice shown when no disk can be read.
    virtual void showPermissionNotice() = 0;
    virtual void closePreview() = 0;
    // Shows a file extracted for preview: `path` holds its bytes, `ext` its lower-case suffix.
    virtual void showPreview(const QString &path, const QString &ext) = 0;

    // The disk list changed (lines are in Recovery::listLines).
    virtual void diskListChanged() = 0;
    // The tree was reset; views re-apply their column widths.
    virtual void treeReset() = 0;
    // A scan ended: show the tree page.
    virtual void showTreePage() = 0;

    virtual QIcon driveIcon() = 0;
    virtual QIcon folderIcon() = 0;
    virtual QIcon fileTypeIcon(const QString &name) = 0;

    virtual void debugLog(const QString &text) = 0;
};
