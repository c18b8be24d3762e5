#pragma once
// Everything the engine needs from a user interface: the progress of long jobs, questions,
// notices, and what the tree views need. The GUI implements it with widgets, velmo-cli on the
// terminal, tests as a recorder.
#include <QIcon>
#include <QString>
#include <cstdint>

// The window a long job shows its progress in.
enum class ProgressJob { Scan, Copy };

// Progress of one long job at a time: begin, range, position and text, end; the user may stop it.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    // Opens the job's window; later texts and positions belong to it.
    virtual void begin(ProgressJob job) = 0;
    // Range of the job's bar (a copy: its total bar, in MiB).
    virtual void range(int minimum, int maximum) = 0;
    virtual void advance(int value) = 0;
    // What the job is doing (a scan: its step text; a copy: the file being written).
    virtual void text(const QString &text) = 0;
    // Closes the job's window; a copy's window stays and shows `summary` (its end text).
    virtual void end(const QString &summary = QString()) = 0;
    // True once the user asked the running job to stop.
    virtual bool cancelled() { return false; }
    // Whether the running scan can be stopped now (a stop button, closing the window, Ctrl-C);
    // cancelled() then tells when the user asked.
    virtual void setStoppable(bool /*stoppable*/) {}
    // Progress of a whole job whose bar restarts with each of its steps: the share done in
    // thousandths and the seconds left (-1 while they cannot be estimated yet).
    virtual void overall(int /*permille*/, int64_t /*secondsLeft*/) {}
    // Lets pending events run (keeps a window alive during long work).
    virtual void processEvents() {}

    // A copy's details: the current file's bar (in MiB), its size text, where the files go.
    virtual void fileRange(int /*maximum*/) {}
    virtual void fileAdvance(int /*value*/) {}
    virtual void fileSize(const QString & /*size*/) {}
    virtual void destination(const QString & /*path*/) {}

    // Shows `value` and lets events run.
    void step(int value)
    {
        advance(value);
        processEvents();
    }
};

// Paces a long loop: at every `every`-th step (`phase` within each period) the position reaches
// the window and events run. The one place a loop's update cadence is applied.
class ProgressTicker {
public:
    ProgressTicker(ProgressSink &sink, uint64_t every, uint64_t phase = 0)
        : sink_(sink), every_(every ? every : 1), phase_(phase % every_) {}

    // Step `count` of the loop; `shown` is the bar position to show when it is due.
    bool at(uint64_t count, int shown)
    {
        if (count % every_ != phase_)
            return false;
        sink_.step(shown);
        return true;
    }
    bool at(uint64_t count) { return at(count, int(count)); }

private:
    ProgressSink &sink_;
    uint64_t every_, phase_;
};

// Questions to the user.
class Questions {
public:
    virtual ~Questions() = default;
    // Asks for an existing folder; empty when cancelled.
    virtual QString chooseFolder(const QString &caption) = 0;
    // A yes/no question; false when declined.
    virtual bool askYesNo(const QString &title, const QString &text) = 0;
};

// The one button of an information box.
enum class NoticeButton { Ok, Yes };

// Notices: the status line, information boxes, the debug log.
class Notices {
public:
    virtual ~Notices() = default;
    // Status bar text.
    virtual void setStatusText(const QString &text) = 0;
    // A one-button information box. `parented` tells whether the box belongs to the main window.
    virtual void information(const QString &title, const QString &text, bool parented,
                             NoticeButton button = NoticeButton::Ok) = 0;
    // The notice shown when no disk can be read.
    virtual void showPermissionNotice() = 0;
    virtual void debugLog(const QString & /*text*/) {}
};

// What the disk list, the tree and the preview need; a front end without them keeps the defaults.
class TreeViews {
public:
    virtual ~TreeViews() = default;
    // The disk list changed (lines are in Recovery::listLines).
    virtual void diskListChanged() {}
    // The tree was reset; views re-apply their column widths.
    virtual void treeReset() {}
    // A scan ended: show the tree page.
    virtual void showTreePage() {}
    virtual void closePreview() {}
    // Shows a file extracted for preview: `path` holds its bytes, `ext` its lower-case suffix.
    virtual void showPreview(const QString & /*path*/, const QString & /*ext*/) {}

    virtual QIcon driveIcon() { return {}; }
    virtual QIcon folderIcon() { return {}; }
    virtual QIcon fileTypeIcon(const QString & /*name*/) { return {}; }
};

class RecoveryUi : public ProgressSink, public Questions, public Notices, public TreeViews {};
