#include "VersionsWindow.h"

#include "disk/SizeText.h"
#include "state/Recovery.h"
#include "ui_VersionsWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include "tree/NodeModel.h"
#include <QTableWidgetItem>

namespace {

bool holdsCurrent(const VersionGroup &g)
{
    return std::any_of(g.versions.begin(), g.versions.end(), [](const PathVersion &v) { return v.source.copy == 0; });
}

// Copies `from` (a file or a folder) to `to`; existing files are left as they are. False when
// something could not be written or was already there.
bool copyTree(const QString &from, const QString &to)
{
    if (QFileInfo(from).isFile())
        return QFile::copy(from, to);
    bool all = QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        all = QDir().mkpath(QFileInfo(target).path()) && QFile::copy(file, target) && all;
    }
    return all;
}

} // namespace

VersionsWindow::VersionsWindow(Recovery &r, int row, const QString &path, QWidget *parent)
    : QDialog(parent), r_(r), path_(path), ui(new Ui::VersionsWindow)
{
    ui->setupUi(this);
    ui->pathLabel->setText(path);
    connect(ui->previewButton, &QPushButton::clicked, this, &VersionsWindow::previewSelected);
    connect(ui->copyButton, &QPushButton::clicked, this, &VersionsWindow::copySelected);
    if (work_.isValid())
        groups_ = groupVersions(readPathVersions(r, row, path, work_.path()));
    fillTable();
}

VersionsWindow::~VersionsWindow()
{
    delete ui;
}

QTableWidget *VersionsWindow::table() const
{
    return ui->versionTable;
}

void VersionsWindow::fillTable()
{
    const bool currentThere = std::any_of(groups_.begin(), groups_.end(), holdsCurrent);
    ui->versionTable->setRowCount(int(groups_.size()));
    for (int i = 0; i < int(groups_.size()); ++i) {
        const VersionGroup &g = groups_[size_t(i)];
        const QString time =
            versionTimeSpan(g).replace(QStringLiteral(".."), QStringLiteral(" 至 ")).replace(QStringLiteral("current"), QStringLiteral("当前"));
        QString compared = holdsCurrent(g) ? QStringLiteral("相同") : currentThere ? QStringLiteral("不同")
                                                                               : QStringLiteral("当前卷中已没有");
        if (!g.first().complete)
            compared = QStringLiteral("无法完整读取：") + g.first().error;
        const QStringList cells{time, BytesToText(g.first().size), compared, versionCopies(g)};
        for (int c = 0; c < cells.size(); ++c)
            ui->versionTable->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    ui->versionTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    if (!groups_.empty())
        ui->versionTable->selectRow(0);
    else
        ui->pathLabel->setText(path_ + QStringLiteral("：卷中和卷影副本中都没有"));
}

QString VersionsWindow::selectedFile() const
{
    const int row = ui->versionTable->currentRow();
    return row >= 0 && row < int(groups_.size()) ? groups_[size_t(row)].first().file : QString();
}

void VersionsWindow::previewSelected()
{
    const QString file = selectedFile();
    if (file.isEmpty())
        return;
    if (!QFileInfo(file).isFile()) {
        r_.ui.information(QStringLiteral("温馨提示"), QStringLiteral("文件夹不能预览，请复制后查看"), true);
        return;
    }
    r_.ui.showPreview(file, QFileInfo(file).suffix().toLower());
}

void VersionsWindow::copySelected()
{
    const QString file = selectedFile();
    if (file.isEmpty())
        return;
    const QString folder = r_.ui.chooseFolder(QStringLiteral("选择保存位置"));
    if (folder.isEmpty())
        return;
    if (r_.platform.folderOnDisk(folder, r_.scanDisk)) {
        r_.ui.information(QStringLiteral("温馨提示"), QStringLiteral("不能保存到正在恢复的盘上，请选择其他盘"), true);
        return;
    }
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
    if (QFileInfo::exists(target)) {
        r_.ui.information(QStringLiteral("温馨提示"), target + QStringLiteral(" 已存在，没有覆盖"), true);
        return;
    }
    const bool ok = copyTree(file, target);
    r_.ui.information(QStringLiteral("温馨提示"),
                      ok ? QStringLiteral("已复制到 ") + target : QStringLiteral("复制不完整：") + target, true);
}

void showPreviousVersions(Recovery &r, Node item, QWidget *parent)
{
    if (r.idle == 0)
        return;
    QStringList names;
    Node volume = item;
    while (volume && volume->parent()) {
        names.prepend(volume->text());
        volume = volume->parent();
    }
    const int row = volume ? listRowOfScannedVolume(r, volume->text()) : -1;
    if (names.isEmpty() || row < 0) {
        r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("请选择卷中的一个文件或文件夹"), true);
        return;
    }
    r.idle = 0;
    VersionsWindow window(r, row, names.join(QLatin1Char('/')), parent);
    r.idle = 1;
    window.exec();
}
