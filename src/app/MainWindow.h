#pragma once
// The main window: disk list, tree of found items, the three buttons and the context menus.
// It owns the recovery state and is the engine's user interface; every slot is a few lines
// that call the engine.
#include "tree/Node.h"
#include "RecoveryUi.h"
#include "state/Recovery.h"

#include <QFileIconProvider>
#include <QHash>
#include <QMainWindow>
#include <QModelIndex>
#include <memory>

namespace Ui {
class MainWindow;
}
class CopyFileProgress;
class FilterBar;
class VerdictRunner;
class ImagingProgress;
class Painter;
class Prompt;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTreeView;
class ScanProgress;

class MainWindow : public QMainWindow, public RecoveryUi {
    Q_OBJECT
public:
    // `platform`: where disks come from; null = this machine (VELMO_DISKS or /sys/block).
    explicit MainWindow(std::unique_ptr<PlatformServices> platform = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The size the window is fixed to on a desktop of `desktop` size; empty = keep 780 x 580.
    static QSize fixedSizeForDesktop(const QSize &desktop);

    Recovery &recovery() { return *r; }
    QListWidget *listWidget() const;
    QTreeView *treeView() const;
    QLabel *statusLabel() const { return statusLabel_; }
    ScanProgress *scanProgressWindow() const { return scanProgress; }
    Prompt *promptWindow() const { return promptDialog; }
    CopyFileProgress *copyProgressWindow() const { return copyProgress; }
    Painter *painterWindow() const { return painter; }
    QString dataFolder() const { return dataFolder_; }

    // RecoveryUi
    void begin(ProgressJob job) override;
    void range(int minimum, int maximum) override;
    void advance(int value) override;
    void text(const QString &text) override;
    void end(const QString &summary) override;
    bool cancelled() override;
    void setStoppable(bool stoppable) override;
    void overall(int permille, int64_t secondsLeft) override;
    void processEvents() override;
    void fileRange(int maximum) override;
    void fileAdvance(int value) override;
    void fileSize(const QString &size) override;
    void destination(const QString &path) override;
    QString chooseFolder(const QString &caption) override;
    bool askYesNo(const QString &title, const QString &text) override;
    void setStatusText(const QString &text) override;
    void information(const QString &title, const QString &text, bool parented,
                     NoticeButton button = NoticeButton::Ok) override;
    void showPermissionNotice() override;
    void debugLog(const QString &text) override;
    void diskListChanged() override;
    void treeReset() override;
    void showTreePage() override;
    void closePreview() override;
    void showPreview(const QString &path, const QString &ext) override;
    QIcon driveIcon() override;
    QIcon folderIcon() override;
    QIcon fileTypeIcon(const QString &name) override;

    // List actions beside the slot table: files found by their content, and stopping that search.
    void RecoverByFileType();
    void StopRecoverByFileType();
    // Images the chosen list line's disk or partition ("创建磁盘镜像").
    void createDiskImage();
    ImagingProgress *imagingProgressWindow() const { return imagingProgress; }
    QString imageFileAnswer; // the image file, instead of asking (tests)
    // The find field: the rows whose name matches its glob, listed with their full path; a
    // chosen result is selected in the tree.
    void findRowsByName();
    void selectFoundRow(QListWidgetItem *item);
    // "以前的版本": the versions of the current tree row in the volume and its shadow copies.
    void showPreviousVersions();
    // The filter bar's filter applied to the tree (every row shown again when it is empty).
    void applyFilter();
    // "检查文件完整性": the verdicts of the current row's files (itself, or those below it).
    void checkSelectedFiles();
    // "保存扫描结果" / "打开扫描结果".
    void saveScanResult();
    void openScanResult();
    QString scanFileAnswer; // the scan file, instead of asking (tests)
    FilterBar *filterBar() const { return filterBar_; }
    VerdictRunner *verdictRunner() const { return verdicts_; }

public slots:
    void GetHDevice();
    void showTip();
    void on_ReloadButton_released();
    void SelectedFileSize();
    void on_ScanButton_clicked();
    void on_listWidget_clicked(QModelIndex index);
    void on_listWidget_doubleClicked(QModelIndex index);
    void on_treeView_doubleClicked(QModelIndex index);
    void ergodicAllItemCopy();
    void ergodicItemCopy(Node item, QString FileSavePath);
    void FulScanRecovery();
    void on_SaveFileButton_clicked();
    void on_treeView_clicked(QModelIndex index);
    void StopFileSize();
    void RecoveryDelFiel();
    void on_tabWidget_currentChanged(int index);
    void on_ReloadButton_clicked();
    void on_ReloadButton_pressed();

private:
    // Column widths that fit the tree's width: name, size and last access time visible.
    void fitTreeColumns();
    void prepareDataFolder();
    void createContextActions();
    void addFilterBar();
    // The scan file to save to or open: the test's answer, else asked.
    QString askScanFile(bool save);
    // The tree's partial check boxes and cut-text tips, focus frames, Enter on the views.
    void setUpKeyboardAndLook();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Sorts the rows under every volume row; the volume rows keep their order.
    void sortVolumes(int column, Qt::SortOrder order);
    // What the disk list shows for `line`.
    QString shownLineText(const ListLine &line) const;
    // List line (index into listLines) of list row `row`, -1 when there is none.
    int listLineOfRow(int row) const;
    // Position of the copy's total bar for `copiedMiB` MiB written, in thousandths of the selection.
    int copyTotalStep(int copiedMiB) const;

    Painter *painter;
    Prompt *promptDialog;
    CopyFileProgress *copyProgress;
    ScanProgress *scanProgress;
    ImagingProgress *imagingProgress;
    Ui::MainWindow *ui;
    std::unique_ptr<PlatformServices> platform_;
    std::unique_ptr<Recovery> r;
    QLabel *statusLabel_ = nullptr;
    QFileIconProvider iconProvider;
    QHash<QString, QIcon> typeIcons_; // file-type icons by lower-case extension
    QString dataFolder_;
    ProgressJob job_ = ProgressJob::Scan; // the job whose window shows progress
    bool scanStopRequested_ = false;      // the scan window's stop, until the next scan begins
    FilterBar *filterBar_ = nullptr;
    VerdictRunner *verdicts_ = nullptr;
};
