#pragma once
// Test helpers: fixture paths, a recording user interface, a platform over in-memory or file disks.
#include "RecoveryUi.h"
#include "platform/linux/LinuxPlatform.h"
#include "state/Recovery.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// Path of an unpacked fixture image (tests/fixtures/NAME is unpacked into the build tree).
QString fixturePath(const QString &name);
// Path of a built executable (velmo-cli, velmo).
QString binaryPath(const QString &name);
// Makes sure a QCoreApplication exists (the engine uses Qt text codecs and models).
void ensureQtApp();

// Records everything the engine tells the user.
class RecordingUi : public RecoveryUi {
public:
    void begin(ProgressJob j) override
    {
        job = j;
        events << (j == ProgressJob::Scan ? QStringLiteral("showScanProgress") : QStringLiteral("showCopyProgress"));
    }
    // Scan: the progress bar; copy: the total bar.
    void range(int minimum, int maximum) override
    {
        if (job == ProgressJob::Copy) {
            totalMaximum = maximum;
            return;
        }
        rangeMin = minimum;
        rangeMax = maximum;
        progress = minimum;
    }
    void advance(int value) override { (job == ProgressJob::Copy ? totalValue : progress) = value; }
    void text(const QString &text) override { (job == ProgressJob::Copy ? fileNames : scanTexts) << text; }
    void end(const QString &summary) override
    {
        if (job == ProgressJob::Copy) {
            copySummary = summary;
            events << QStringLiteral("finishCopy");
        } else {
            events << QStringLiteral("closeScanProgress");
        }
        job = ProgressJob::Scan;
    }
    bool cancelled() override { return cancelAnswer; }
    void processEvents() override { ++processEventsCalls; if (onProcessEvents) onProcessEvents(); }
    void destination(const QString &path) override { savePath = path; }
    QString chooseFolder(const QString &) override { return folderAnswer; }
    bool askYesNo(const QString &title, const QString &text) override
    {
        questions << title + QStringLiteral(": ") + text;
        return yesAnswer;
    }
    void setStatusText(const QString &text) override { statusTexts << text; }
    void information(const QString &title, const QString &text, bool, NoticeButton = NoticeButton::Ok) override
    {
        notices << title + QStringLiteral(": ") + text;
    }
    void showPermissionNotice() override { events << QStringLiteral("showPermissionNotice"); }
    void debugLog(const QString &text) override { debug << text; }
    void closePreview() override { events << QStringLiteral("closePreview"); }
    void showPreview(const QString &path, const QString &ext) override { previews << path + QStringLiteral("|") + ext; }
    void diskListChanged() override { events << QStringLiteral("diskListChanged"); }
    void treeReset() override { events << QStringLiteral("treeReset"); }
    void showTreePage() override { events << QStringLiteral("showTreePage"); }

    ProgressJob job = ProgressJob::Scan;
    bool cancelAnswer = false, yesAnswer = false;
    QStringList questions;
    QStringList statusTexts, events, scanTexts, fileNames, notices, previews, debug;
    QString savePath, copySummary, folderAnswer;
    int rangeMin = 0, rangeMax = 0, progress = 0, totalMaximum = 0, totalValue = 0, processEventsCalls = 0;
    std::function<void()> onProcessEvents;
};

// A platform over the given disk files whose reads can be made to fail at chosen byte ranges.
class FaultyPlatform : public LinuxPlatform {
public:
    using LinuxPlatform::LinuxPlatform;
    bool readAt(int handle, uint64_t offset, void *buffer, size_t length) override;
    // Reads overlapping [offset, offset + length) fail.
    void failRange(uint64_t offset, uint64_t length) { failures.push_back({offset, length}); }
    std::vector<std::pair<uint64_t, uint64_t>> failures;
    int readCalls = 0;
};

// A disk image file written from bytes into a temporary folder (deleted with the object).
class TempDisk {
public:
    explicit TempDisk(const QByteArray &bytes);
    ~TempDisk();
    QString path() const { return path_; }

private:
    QString path_;
};

// Engine state over a platform and a recording UI, for tests.
struct TestEngine {
    explicit TestEngine(const QStringList &disks);
    FaultyPlatform platform;
    RecordingUi ui;
    Recovery r;
};

// sha256 hex of a file's contents ("" when it cannot be read).
QString sha256OfFile(const QString &path);
