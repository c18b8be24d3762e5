#pragma once
// Helpers of the window tests: a QApplication for the whole run, a platform over disk files
// with its own data folder, and a main window that records instead of showing modal boxes.
#include "MainWindow.h"
#include "platform/linux/LinuxPlatform.h"

#include <QListWidget>
#include <QMessageBox>
#include "tree/NodeModel.h"
#include <QStringList>
#include <ostream>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Disks from `paths`, working files in `dataFolder`.
class FolderPlatform : public LinuxPlatform {
public:
    FolderPlatform(const QStringList &paths, const QString &dataFolder)
        : LinuxPlatform(paths), folder_(dataFolder) {}
    QString dataFolder() override { return folder_; }

private:
    QString folder_;
};

// The main window with its message boxes and folder dialog answered by the test.
class TestWindow : public MainWindow {
public:
    TestWindow(const QStringList &disks, const QString &dataFolder)
        : MainWindow(std::make_unique<FolderPlatform>(disks, dataFolder)) {}

    void information(const QString &title, const QString &text, bool, NoticeButton = NoticeButton::Ok) override
    {
        notices << title + ": " + text;
    }
    QString chooseFolder(const QString &caption) override
    {
        folderCaptions << caption;
        return folderAnswer;
    }
    void processEvents() override
    {
        if (onProcessEvents)
            onProcessEvents();
        MainWindow::processEvents();
    }
    void diskListChanged() override
    {
        ++refreshes;
        MainWindow::diskListChanged();
    }

    QStringList notices, folderCaptions;
    QString folderAnswer;
    std::function<void()> onProcessEvents; // runs whenever the engine lets events through
    int refreshes = 0; // disk-list refreshes after construction
};

// A sparse disk image with an MBR of two primary partitions (exFAT and NTFS-typed); the first
// carries an exFAT boot signature. Written into `dir`.
QString writeSmallMbrImage(const QString &dir, const QString &name = QStringLiteral("small.img"));

// The child row of `parent` named `name` (column 0), null when there is none.
Node childNamed(Node parent, const QString &name);
// The row at `path` (names, column 0) below `parent`; the top-level row `name`.
Node rowAtPath(Node parent, const QStringList &path);
Node topLevelRow(NodeModel *model, const QString &name);
// Every row's texts in all columns, depth first (one string per row).
QStringList treeTexts(NodeModel *model);
// The context-menu action of `widget` with `text`, null when there is none.
class QAction;
QAction *actionNamed(QWidget *widget, const QString &text);
// The first line of the disk list starting with `prefix`; -1 when none does.
int lineStartingWith(QListWidget *list, const QString &prefix);

// Answers the next modal message box with `button` as soon as it is open; its text goes to
// `*text` when given.
void answerNextMessageBox(QMessageBox::StandardButton button, QString *text = nullptr);

// Saves a picture of `window` as `name` in the folder VELMO_SCREENSHOT_DIR names (scripts/screenshots);
// nothing without it.
void saveShot(QWidget *window, const char *name);

// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
