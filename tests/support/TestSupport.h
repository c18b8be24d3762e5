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
    void setStatusText(const QString &text) override { statusTexts << text; }
    void showScanProgress() override { events << QStringLiteral("showScanProgress"); }
    void closeScanProgress() override { events << QStringLiteral("closeScanProgress"); }
    void setProgressRange(int minimum, int maximum) override { rangeMin = minimum; rangeMax = maximum; progress = minimum; }
    void setProgressValue(int value) override { progress = value; }
    void setScanText(const QString &text) override { scanTexts << text; }
    void showCopyProgress() override { events << QStringLiteral("showCopyProgress"); }
    void setTotalMaximum(int value) override { totalMaximum = value; }
    void setTotalValue(int value) override { totalValue = value; }
    void setFileMaximum(int) override {}
    void setFileValue(int) override {}
    void setFileName(const QString &name) override { fileNames << name; }
    void setFileSize(const QString &) override {}
    void setSavePath(const QString &path) override { savePath = path; }
    void finishCopy(const QString &summary) override { copySummary = summary; events << QStringLiteral("finishCopy"); }
    void processEvents() override { ++processEventsCalls; if (onProcessEvents) onProcessEvents(); }
    void information(const QString &title, const QString &text, bool) override { notices << title + QStringLiteral(": ") + text; }
    QString chooseFolder(const QString &) override { return folderAnswer; }
    void showPermissionNotice() override { events << QStringLiteral("showPermissionNotice"); }
    void closePreview() override { events << QStringLiteral("closePreview"); }
    void showPreview(const QString &path, const QString &ext) override { previews << path + QStringLiteral("|") + ext; }
    void diskListChanged() override { events << QStringLiteral("diskListChanged"); }
    void treeReset() override { events << QStringLiteral("treeReset"); }
    void showTreePage() override { events << QStringLiteral("showTreePage"); }
    QIcon driveIcon() override { return {}; }
    QIcon folderIcon() override { return {}; }
    QIcon fileTypeIcon(const QString &) override { return {}; }
    void debugLog(const QString &text) override { debug << text; }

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
