#include "MainWindow.h"

#include "CopyFileProgress.h"
#include "ImagingAction.h"
#include "ImagingProgress.h"
#include "Painter.h"
#include "Prompt.h"
#include "ScanProgress.h"
#include "TreeViewLook.h"
#include "VersionsWindow.h"
#include "WindowPlacement.h"
#include "ui_MainWindow.h"
#include "FilterBar.h"
#include "VerdictRunner.h"
#include "disk/SizeText.h"
#include "output/RowVerdicts.h"
#include "scan/SavedScan.h"
#include "tree/TreeFilter.h"

#include <QBoxLayout>
#include <QFileDialog>

#include "carve/CarveScan.h"
#include "session/DiskList.h"
#include "session/RawReader.h"
#include "tree/FindRows.h"
#include "tree/FolderExpand.h"
#include "tree/TreeModel.h"
#include "output/CheckState.h"
#include "output/CopyItems.h"
#include "output/OutputName.h"
#include "output/Preview.h"
#include "output/SelectedSize.h"
#include "output/TickedItems.h"
#include "platform/linux/LinuxPlatform.h"
#include "scan/ScanDispatch.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include "tree/NodeModel.h"

// The pictures live in the static library; registering them by hand keeps the linker from
// dropping them.
static void initResources()
{
    Q_INIT_RESOURCE(velmo);
}

namespace {

// The copy's total bar, in thousandths of the selection's size.
constexpr int kCopyTotalSteps = 1000;
const QString kTitle = QStringLiteral("Velmo数据恢复软件v2.7   -Tarn科技");

} // namespace

MainWindow::MainWindow(std::unique_ptr<PlatformServices> platform, QWidget *parent)
    : QMainWindow(parent),
      painter(new Painter),
      promptDialog(new Prompt),
      copyProgress(new CopyFileProgress),
      scanProgress(new ScanProgress),
      imagingProgress(new ImagingProgress),
      ui(new Ui::MainWindow),
      platform_(platform ? std::move(platform) : std::make_unique<LinuxPlatform>())
{
    initResources();
    // Closing the main window ends the program, also while a secondary window is open.
    for (QWidget *window : {static_cast<QWidget *>(painter), static_cast<QWidget *>(promptDialog),
                            static_cast<QWidget *>(copyProgress), static_cast<QWidget *>(scanProgress),
                            static_cast<QWidget *>(imagingProgress)})
        window->setAttribute(Qt::WA_QuitOnClose, false);
    r = std::make_unique<Recovery>(*platform_, *this);
    ui->setupUi(this);
    ui->FindResults->hide(); // shown when a find has results
    connect(ui->FindEdit, &QLineEdit::returnPressed, this, &MainWindow::findRowsByName);
    connect(ui->FindResults, &QListWidget::itemClicked, this, &MainWindow::selectFoundRow);
    prepareDataFolder();

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize fixed = fixedSizeForDesktop(screen->geometry().size());
        if (fixed.isValid())
            setFixedSize(fixed);
    }

    r->idle = 1;
    ui->listWidget->setIconSize(QSize(50, 50));

    statusLabel_ = new QLabel(this);
    statusLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    statusLabel_->setMinimumSize(statusLabel_->sizeHint());
    ui->statusBar->addWidget(statusLabel_, 0);

    ui->tabWidget->setCurrentIndex(0);
    r->copy.copyCancelled = false;
    connect(copyProgress, &CopyFileProgress::cancelled, this, [this] { r->copy.copyCancelled = true; });
    connect(scanProgress, &ScanProgress::stopRequested, this, [this] { scanStopRequested_ = true; });

    r->recoverDeleted = false;
    resetTree(*r);
    ui->treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A header click sorts inside each volume but keeps the volume rows in scan order: row i
    // belongs to the i-th decoded volume, and reordering them would read the wrong volume.
    ui->treeView->setSortingEnabled(false);
    ui->treeView->header()->setSectionsClickable(true);
    ui->treeView->header()->setSortIndicatorShown(true);
    connect(ui->treeView->header(), &QHeaderView::sortIndicatorChanged, this, &MainWindow::sortVolumes);
    connect(r->model, &NodeModel::itemChanged, this,
            [this](Node item) { propagateCheckState(*r, item); });

    createContextActions();
    addFilterBar();
    verdicts_ = new VerdictRunner(*r, dataFolder_, this);
    setUpKeyboardAndLook();
    r->session.overlapped = Overlapped();

    on_ReloadButton_released();
    statusLabel_->setText(QStringLiteral("双击需要恢复的盘,开始扫描恢复数据"));
    if (openDevice(*r, 0))
        setWindowTitle(kTitle);
}

MainWindow::~MainWindow()
{
    delete verdicts_;
    ui->treeView->setModel(nullptr);
    r.reset();
    delete painter;
    delete promptDialog;
    delete copyProgress;
    delete scanProgress;
    delete imagingProgress;
    delete ui;
}

QSize MainWindow::fixedSizeForDesktop(const QSize &desktop)
{
    if (desktop.width() >= 600 && desktop.width() <= 800)
        return desktop;
    return {};
}

QListWidget *MainWindow::listWidget() const
{
    return ui->listWidget;
}

QTreeView *MainWindow::treeView() const
{
    return ui->treeView;
}

// Working files of the preview in the data folder; existing files keep their contents.
void MainWindow::prepareDataFolder()
{
    dataFolder_ = r->platform.dataFolder();
    QDir().mkpath(dataFolder_);
    for (const char *name : {"temp3", "temp", "temp4"}) {
        QFile file(dataFolder_ + QLatin1Char('/') + QLatin1String(name));
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.close();
    }
    // The background picture of the preview comes with the program.
    const QString background = dataFolder_ + QStringLiteral("/temp2");
    if (QFileInfo(background).size() == 0) {
        QFile::remove(background);
        QFile::copy(QStringLiteral(":/images/background.png"), background);
        QFile::setPermissions(background, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

void MainWindow::setUpKeyboardAndLook()
{
    // A partly ticked folder's box shows a square, not the tick the style sheet makes of it.
    auto *checkStyle = new PartialCheckStyle(QApplication::style()->objectName());
    checkStyle->setParent(this);
    ui->treeView->setStyle(checkStyle);
    ui->treeView->setItemDelegate(new WholeTextTipDelegate(ui->treeView));
    // Where the keyboard is shows; Enter works as a double-click on a list line, a click on a file.
    for (QWidget *view : {static_cast<QWidget *>(ui->listWidget), static_cast<QWidget *>(ui->treeView)}) {
        view->setFocusPolicy(Qt::StrongFocus);
        view->setStyleSheet(view->styleSheet() +
                            QStringLiteral("\nQListWidget:focus, QTreeView:focus { border: 2px solid rgb(0, 120, 215); }"));
        view->installEventFilter(this);
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QMainWindow::eventFilter(watched, event);
    if (watched == ui->listWidget && ui->listWidget->currentRow() >= 0) {
        on_listWidget_doubleClicked(ui->listWidget->currentIndex());
        return true;
    }
    const QModelIndex current = ui->treeView->currentIndex();
    if (watched == ui->treeView && current.isValid()) {
        // A folder is listed and opened; a file is previewed.
        if (isFolderItem(r->model->itemFromIndex(current.siblingAtColumn(0)))) {
            on_treeView_doubleClicked(current);
            ui->treeView->expand(current.siblingAtColumn(0));
        } else {
            on_treeView_clicked(current);
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::createContextActions()
{
    auto add = [this](QWidget *view, const QString &text, void (MainWindow::*slot)()) {
        auto *action = new QAction(text, this);
        view->addAction(action);
        connect(action, &QAction::triggered, this, slot);
    };
    add(ui->treeView, QStringLiteral("复制勾选的文件"), &MainWindow::ergodicAllItemCopy);
    add(ui->treeView, QStringLiteral("计算选中文件的大小"), &MainWindow::SelectedFileSize);
    add(ui->treeView, QStringLiteral("终止计算文件大小"), &MainWindow::StopFileSize);
    add(ui->treeView, QStringLiteral("以前的版本"), &MainWindow::showPreviousVersions);
    add(ui->treeView, QStringLiteral("检查文件完整性"), &MainWindow::checkSelectedFiles);
    add(ui->treeView, QStringLiteral("保存扫描结果"), &MainWindow::saveScanResult);
    add(ui->treeView, QStringLiteral("打开扫描结果"), &MainWindow::openScanResult);
    add(ui->listWidget, QStringLiteral("恢复删除过的文件"), &MainWindow::RecoveryDelFiel);
    add(ui->listWidget, QStringLiteral("获取句柄"), &MainWindow::GetHDevice);
    add(ui->listWidget, QStringLiteral("按文件类型恢复"), &MainWindow::RecoverByFileType);
    add(ui->listWidget, QStringLiteral("终止按文件类型恢复"), &MainWindow::StopRecoverByFileType);
    add(ui->listWidget, QStringLiteral("创建磁盘镜像"), &MainWindow::createDiskImage);
    add(ui->listWidget, QStringLiteral("打开扫描结果"), &MainWindow::openScanResult);
    ui->treeView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->listWidget->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void MainWindow::sortVolumes(int column, Qt::SortOrder order)
{
    if (r->idle == 0) // a running operation walks the rows by position
        return;
    for (int row = 0; row < r->model->rowCount(); ++row)
        if (Node volume = r->model->item(row, 0))
            volume->sortChildren(column, order);
}

int MainWindow::listLineOfRow(int row) const
{
    const QListWidgetItem *item = ui->listWidget->item(row);
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void MainWindow::showPreviousVersions()
{
    if (Node item = r->model->itemFromIndex(ui->treeView->currentIndex().siblingAtColumn(0)))
        ::showPreviousVersions(*r, item, this);
}

// ---- slots ----

void MainWindow::GetHDevice()
{
    if (r->idle == 0) // a running operation reads through the open disk
        return;
    ::GetHDevice(*r, listLineOfRow(ui->listWidget->currentRow()));
}

void MainWindow::showTip()
{
    statusLabel_->setText(QStringLiteral("s"));
}

void MainWindow::on_ReloadButton_released()
{
    if (r->idle == 0) // a refresh would close the disk a listing or copy is reading
        return;
    refreshDiskList(*r);
}

void MainWindow::SelectedFileSize()
{
    if (reopenScannedDisk(*r))
        ::SelectedFileSize(*r);
}

void MainWindow::on_ScanButton_clicked()
{
    scanListRow(*r, listLineOfRow(ui->listWidget->currentRow()));
}

void MainWindow::on_listWidget_clicked(QModelIndex)
{
}

void MainWindow::on_listWidget_doubleClicked(QModelIndex index)
{
    scanListRow(*r, listLineOfRow(index.row()));
}

void MainWindow::on_treeView_doubleClicked(QModelIndex index)
{
    if (reopenScannedDisk(*r))
        expandFolder(*r, index);
}

void MainWindow::ergodicAllItemCopy()
{
    if (r->idle == 0)
        return;
    if (!reopenScannedDisk(*r))
        return;
    r->idle = 0;
    ::ergodicAllItemCopy(*r); // nothing ticked: nothing happens
    r->idle = 1;
}

void MainWindow::ergodicItemCopy(Node item, QString FileSavePath)
{
    ::ergodicItemCopy(*r, item, FileSavePath);
}

void MainWindow::FulScanRecovery()
{
}

void MainWindow::on_SaveFileButton_clicked()
{
    ergodicAllItemCopy();
}

void MainWindow::on_treeView_clicked(QModelIndex index)
{
    // A refresh closed the disk the tree came from: the preview reads it again, or says it is gone.
    if (reopenScannedDisk(*r))
        previewClicked(*r, index);
    else
        closePreview();
}

void MainWindow::StopFileSize()
{
    ::StopFileSize(*r);
}

void MainWindow::RecoveryDelFiel()
{
    r->recoverDeleted = true;
    scanListRow(*r, listLineOfRow(ui->listWidget->currentRow()));
}

void MainWindow::RecoverByFileType()
{
    // The carve's window stops it with "停止"; the lost search keeps its own button text.
    const QString searchStop = scanProgress->stopButton()->text();
    scanProgress->setStopText(QStringLiteral("停止"));
    carveListRow(*r, listLineOfRow(ui->listWidget->currentRow()));
    scanProgress->setStopText(searchStop);
}

void MainWindow::StopRecoverByFileType()
{
    stopCarve();
}

void MainWindow::createDiskImage()
{
    ::createDiskImage(*r, listLineOfRow(ui->listWidget->currentRow()), *imagingProgress, imageFileAnswer, this);
}

void MainWindow::on_tabWidget_currentChanged(int index)
{
    if (index == 0)
        on_ReloadButton_released();
}

void MainWindow::on_ReloadButton_clicked()
{
}

void MainWindow::on_ReloadButton_pressed()
{
}

// ---- RecoveryUi ----

void MainWindow::setStatusText(const QString &text)
{
    statusLabel_->setText(text);
}

void MainWindow::begin(ProgressJob job)
{
    job_ = job;
    if (job == ProgressJob::Scan) {
        scanStopRequested_ = false;
        scanProgress->clearOverall();
        if (!scanProgress->isVisible())
            placeOver(scanProgress, this);
        scanProgress->show();
    } else {
        copyProgress->setWindowModality(Qt::ApplicationModal);
        if (!copyProgress->isVisible())
            placeOver(copyProgress, this);
        copyProgress->show();
    }
}

void MainWindow::range(int minimum, int maximum)
{
    if (job_ == ProgressJob::Scan)
        scanProgress->setProgressRange(minimum, maximum);
    else
        copyProgress->setTotalMaximum(kCopyTotalSteps);
}

int MainWindow::copyTotalStep(int copiedMiB) const
{
    // The engine counts whole MiB; the bytes of the files already written count too, so a
    // selection below 1 MiB moves the bar as well.
    const uint64_t copied = std::max(uint64_t(std::max(copiedMiB, 0)) << 20, r->copy.copiedBytes);
    if (r->size.selectedBytes == 0)
        return 0;
    return int(std::min<uint64_t>(kCopyTotalSteps, copied * kCopyTotalSteps / r->size.selectedBytes));
}

void MainWindow::advance(int value)
{
    if (job_ == ProgressJob::Scan)
        scanProgress->setProgressValue(value);
    else
        copyProgress->setTotalValue(copyTotalStep(value));
}

void MainWindow::text(const QString &text)
{
    if (job_ == ProgressJob::Scan)
        scanProgress->setScanText(text);
    else
        copyProgress->setFileName(text);
}

void MainWindow::end(const QString &summary)
{
    const ProgressJob job = job_;
    job_ = ProgressJob::Scan;
    if (job == ProgressJob::Scan) {
        scanProgress->close();
        return;
    }
    // "All copied" only when it is true; otherwise the engine's end text says what happened.
    const bool allCopied = copyComplete(*r) && r->copy.skippedPaths.isEmpty();
    copyProgress->finishCopy(allCopied ? QString() : summary);
    QStringList failed; // each file not written in full, with why
    for (const CopyFailure &f : r->copy.copyFailures)
        failed << printableText(f.path) + QStringLiteral("：") + printableText(f.reason);
    copyProgress->showFailures(failed);
    if (copyProgress->wasStopped())
        return; // the user closed it to stop the copy: the status bar tells the end
    copyProgress->setWindowModality(Qt::ApplicationModal);
    copyProgress->show();
}

bool MainWindow::cancelled()
{
    return job_ == ProgressJob::Copy ? r->copy.copyCancelled : scanStopRequested_;
}

void MainWindow::setStoppable(bool stoppable)
{
    scanProgress->setStoppable(stoppable);
}

void MainWindow::overall(int permille, int64_t secondsLeft)
{
    scanProgress->setOverall(permille, secondsLeft);
}

void MainWindow::fileRange(int maximum)
{
    copyProgress->setFileMaximum(maximum);
}

void MainWindow::fileAdvance(int value)
{
    copyProgress->setFileValue(value);
}

void MainWindow::fileSize(const QString &size)
{
    copyProgress->setFileSize(size);
}

void MainWindow::destination(const QString &path)
{
    copyProgress->setSavePath(path);
}

void MainWindow::processEvents()
{
    QApplication::processEvents();
}

void MainWindow::information(const QString &title, const QString &text, bool parented, NoticeButton button)
{
    const QMessageBox::StandardButton only = button == NoticeButton::Yes ? QMessageBox::Yes : QMessageBox::Ok;
    QMessageBox::information(parented ? this : nullptr, title, text, only, only);
}

QString MainWindow::chooseFolder(const QString &caption)
{
    return QFileDialog::getExistingDirectory(this, caption, QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

bool MainWindow::askYesNo(const QString &title, const QString &text)
{
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void MainWindow::showPermissionNotice()
{
    promptDialog->showOnTop();
}

void MainWindow::closePreview()
{
    painter->close();
}

void MainWindow::showPreview(const QString &path, const QString &ext)
{
    // The window's title names the file and says what its check found.
    const QString title = r->previewVerdict.isEmpty() ? r->previewName
                                                      : QStringLiteral("%1（检查结果：%2）").arg(r->previewName, r->previewVerdict);
    painter->load(title, path, ext, dataFolder_ + QStringLiteral("/temp2"));
    if (!painter->isVisible())
        placeOver(painter, this);
    painter->showInFront();
}

void MainWindow::diskListChanged()
{
    ui->listWidget->clear();
    const QIcon icon = driveIcon();
    for (int i = 0; i < r->session.listLines.size(); ++i) {
        auto *item = new QListWidgetItem(icon, shownLineText(r->session.listLines.at(i)), ui->listWidget);
        item->setData(Qt::UserRole, i);
        // Which image or device the line's disk number is.
        item->setToolTip(QStringLiteral("磁盘%1: %2").arg(r->session.listLines.at(i).disk).arg(r->platform.diskPath(r->session.listLines.at(i).disk)));
    }
}

QString MainWindow::shownLineText(const ListLine &line) const
{
    // The line as listed, with its file system and, for an image file, the image's name before
    // the padding that keeps the sector count at the line's end.
    QStringList details;
    if (!line.fileSystem.isEmpty())
        details << line.fileSystem;
    const QFileInfo disk(r->platform.diskPath(line.disk));
    if (disk.isFile())
        details << QStringLiteral("[%1]").arg(disk.fileName());
    if (details.isEmpty())
        return line.text;
    const QString detail = QStringLiteral("  ") + details.join(QStringLiteral("  "));
    static const QRegularExpression tail(QStringLiteral(" {10,}-\\d+$")); // blanks, "-<sectors>"
    const int padding = line.text.indexOf(tail);
    QString shown = line.text;
    return padding < 0 ? shown + detail : shown.insert(padding, detail);
}

void MainWindow::treeReset()
{
    QTreeView *view = ui->treeView;
    if (view->model() != r->model)
        view->setModel(r->model);
    view->header()->setMinimumSectionSize(0); // the working-data columns get width 0
    for (int column = colCreated; column <= colRead; ++column)
        view->setColumnWidth(column, 0);
    view->header()->setSectionResizeMode(colRead, QHeaderView::Fixed);
    fitTreeColumns();
}

void MainWindow::fitTreeColumns()
{
    // The size and the date get what their longest texts need; the name stretches over the rest,
    // so the date shows without scrolling sideways at any window size.
    QTreeView *view = ui->treeView;
    const QFontMetrics metrics(view->font());
    const int padding = 2 * metrics.averageCharWidth() + 8;
    view->setColumnWidth(colSize, metrics.horizontalAdvance(QStringLiteral("1023.99MB")) + padding);
    view->setColumnWidth(colLastAccess, metrics.horizontalAdvance(QStringLiteral("2000/00/00 00:00:00")) + padding);
    view->setColumnWidth(colVerdict, metrics.horizontalAdvance(QStringLiteral("可能已覆盖")) + padding);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
}

void MainWindow::showTreePage()
{
    ui->tabWidget->setCurrentIndex(1);
    // The deleted and found files of the new tree are checked while it is shown.
    if (verdicts_)
        verdicts_->check(rowsToCheck(*r, false));
}

void MainWindow::addFilterBar()
{
    filterBar_ = new FilterBar(this);
    filterBar_->setObjectName(QStringLiteral("filterBar"));
    auto *layout = qobject_cast<QBoxLayout *>(ui->treeView->parentWidget()->layout());
    if (layout)
        layout->insertWidget(layout->indexOf(ui->treeView), filterBar_);
    connect(filterBar_, &FilterBar::applyRequested, this, &MainWindow::applyFilter);
    connect(filterBar_, &FilterBar::clearRequested, this, &MainWindow::applyFilter);
}

void MainWindow::applyFilter()
{
    FileFilter filter;
    QString error;
    if (r->idle == 0)
        return;
    if (!filterBar_->filter(filter, error)) {
        statusLabel_->setText(error);
        return;
    }
    r->idle = 0;
    const FilterTally shown = applyTreeFilter(*r, filter);
    r->idle = 1;
    statusLabel_->setText(filter.isEmpty() ? QStringLiteral("显示全部文件：%1 个，共 %2").arg(shown.files).arg(BytesToText(shown.bytes))
                                           : QStringLiteral("符合筛选条件的文件：%1 个，共 %2").arg(shown.files).arg(BytesToText(shown.bytes)));
}

void MainWindow::checkSelectedFiles()
{
    Node item = r->model->itemFromIndex(ui->treeView->currentIndex().siblingAtColumn(0));
    if (!item)
        return;
    QList<Node> rows = filesBelow(item);
    verdicts_->check(rows);
    statusLabel_->setText(QStringLiteral("正在检查 %1 个文件的完整性").arg(rows.size()));
}

QString MainWindow::askScanFile(bool save)
{
    if (!scanFileAnswer.isEmpty())
        return scanFileAnswer;
    const QString caption = save ? QStringLiteral("保存扫描结果") : QStringLiteral("打开扫描结果");
    const QString filter = QStringLiteral("扫描结果 (*.vscan);;所有文件 (*)");
    return save ? QFileDialog::getSaveFileName(this, caption, QString(), filter)
                : QFileDialog::getOpenFileName(this, caption, QString(), filter);
}

void MainWindow::saveScanResult()
{
    const QString path = askScanFile(true);
    if (path.isEmpty() || r->idle == 0)
        return;
    QString error;
    statusLabel_->setText(saveScan(*r, path, error) ? QStringLiteral("扫描结果已保存到 %1").arg(path) : error);
}

void MainWindow::openScanResult()
{
    const QString path = askScanFile(false);
    if (path.isEmpty() || r->idle == 0)
        return;
    QString error;
    r->idle = 0;
    const bool loaded = loadScan(*r, path, error);
    r->idle = 1;
    if (loaded)
        statusLabel_->setText(QStringLiteral("已打开扫描结果 %1").arg(path));
    else
        information(QStringLiteral("无法打开扫描结果"), error, true);
}

QIcon MainWindow::driveIcon()
{
    return iconProvider.icon(QFileIconProvider::Drive);
}

QIcon MainWindow::folderIcon()
{
    return iconProvider.icon(QFileIconProvider::Folder);
}

QIcon MainWindow::fileTypeIcon(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    auto cached = typeIcons_.constFind(ext);
    if (cached != typeIcons_.constEnd())
        return *cached;
    // Looked up by a stand-in name, so every name with this extension gets the same icon.
    static const QMimeDatabase mimeDb;
    const QMimeType type = mimeDb.mimeTypeForFile(ext.isEmpty() ? QStringLiteral("file") : QStringLiteral("file.") + ext,
                                                  QMimeDatabase::MatchExtension);
    const QIcon icon = QIcon::fromTheme(
        type.iconName(), QIcon::fromTheme(type.genericIconName(), iconProvider.icon(QFileIconProvider::File)));
    typeIcons_.insert(ext, icon);
    return icon;
}

void MainWindow::debugLog(const QString &text)
{
    qDebug().noquote() << text;
}

void MainWindow::findRowsByName()
{
    ui->FindResults->clear();
    const QList<FoundRow> found = findRows(*r, ui->FindEdit->text());
    for (const FoundRow &row : found) {
        auto *item = new QListWidgetItem(row.line.path.join(QLatin1Char('/')), ui->FindResults);
        item->setData(Qt::UserRole, QVariant::fromValue(row.index));
    }
    ui->FindResults->setVisible(!found.isEmpty());
    statusLabel_->setText(found.isEmpty() ? QStringLiteral("未找到名称符合“%1”的文件").arg(ui->FindEdit->text())
                                          : QStringLiteral("找到 %1 个名称符合的文件或目录").arg(found.size()));
}

void MainWindow::selectFoundRow(QListWidgetItem *item)
{
    const QModelIndex index = item->data(Qt::UserRole).value<QPersistentModelIndex>();
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        ui->treeView->expand(parent);
    ui->treeView->setCurrentIndex(index);
    ui->treeView->scrollTo(index);
}
