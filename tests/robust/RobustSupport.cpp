#include "RobustSupport.h"

#include "session/DiskList.h"
#include "tree/FolderExpand.h"
#include "output/CheckState.h"
#include "output/CopyItems.h"
#include "output/SelectedSize.h"
#include "scan/ScanDispatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include "tree/NodeModel.h"
#include <QUuid>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

int WatchedPlatform::openDisk(int disk)
{
    const int fd = FaultyPlatform::openDisk(disk);
    if (fd >= 0) {
        ++opens;
        if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
            ++writableOpens;
    }
    return fd;
}

RobustEngine::RobustEngine(const QStringList &disks) : platform((ensureQtApp(), disks)), r(platform, ui)
{
    QObject::connect(r.model, &NodeModel::itemChanged,
                     [this](Node item) { propagateCheckState(r, item); });
}

namespace {

void countRows(Node parent, int &n)
{
    for (int i = 0; i < parent->rowCount(); ++i) {
        ++n;
        if (Node child = parent->child(i, 0))
            countRows(child, n);
    }
}

// First row whose read marker (column 8) is "N", depth first.
QModelIndex firstUnlisted(const NodeModel *model, const QModelIndex &parent)
{
    for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex index = model->index(i, 0, parent);
        if (model->index(i, 8, parent).data().toString() == QLatin1String("N"))
            return index;
        const QModelIndex below = firstUnlisted(model, index);
        if (below.isValid())
            return below;
    }
    return {};
}

int expandAll(RobustEngine &e, int maxExpansions)
{
    int done = 0;
    for (; done < maxExpansions; ++done) {
        const QModelIndex index = firstUnlisted(e.r.model, QModelIndex());
        if (!index.isValid())
            break;
        const QString before = e.r.model->itemFromIndex(index.siblingAtColumn(8))->text();
        expandFolder(e.r, index);
        // A folder whose listing did not mark it read would be met again: mark it here.
        Node mark = e.r.model->itemFromIndex(index.siblingAtColumn(8));
        if (mark && mark->text() == before)
            mark->setText(QStringLiteral("Y"));
    }
    return done;
}

void tickAll(RobustEngine &e)
{
    Node root = e.r.model->invisibleRootItem();
    for (int i = 0; i < root->rowCount(); ++i)
        if (Node item = root->child(i, 0)) {
            item->setCheckable(true);
            item->setCheckState(Qt::Checked);
        }
}

void runOnRow(RobustEngine &e, int row, bool deleted, const QString &destRoot, int maxExpansions,
              OperationsReport &report)
{
    e.r.recoverDeleted = deleted;
    scanListRow(e.r, row);
    ++report.rowsScanned;
    report.foldersExpanded += expandAll(e, maxExpansions);
    report.treeRows += treeRowCount(e.r);
    tickAll(e);
    SelectedFileSize(e.r);
    const QString dest = destRoot + QStringLiteral("/copy-%1%2").arg(row).arg(deleted ? "-deleted" : "");
    QDir().mkpath(dest);
    e.ui.folderAnswer = dest;
    ergodicAllItemCopy(e.r);
    report.copyFolders << dest;
    e.r.recoverDeleted = false;
}

} // namespace

OperationsReport runEveryOperation(RobustEngine &e, const QString &destRoot, bool diskLines, int maxExpansions)
{
    OperationsReport report;
    refreshDiskList(e.r);
    const int rows = e.r.session.listLines.size();
    for (int row = 0; row < rows && row < 32; ++row) {
        if (e.r.session.listLines[row].partitionIndex < 0 && !diskLines)
            continue;
        runOnRow(e, row, false, destRoot, maxExpansions, report);
        if (e.r.session.listLines.size() > row && e.r.session.listLines[row].partitionIndex >= 0)
            runOnRow(e, row, true, destRoot, maxExpansions, report);
    }
    return report;
}

int treeRowCount(const Recovery &r)
{
    int n = 0;
    countRows(r.model->invisibleRootItem(), n);
    return n;
}

QList<QPair<qint64, qint64>> dataExtents(const QString &path)
{
    QList<QPair<qint64, qint64>> extents;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return extents;
    struct stat st {};
    ::fstat(fd, &st);
    off_t pos = 0;
    while (pos < st.st_size) {
        const off_t start = ::lseek(fd, pos, SEEK_DATA);
        if (start < 0)
            break;
        const off_t end = ::lseek(fd, start, SEEK_HOLE);
        if (end <= start)
            break;
        extents.append({qint64(start), qint64(end)});
        pos = end;
    }
    ::close(fd);
    return extents;
}

QString contentDigest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QByteArray::number(f.size()));
    for (const auto &extent : dataExtents(path)) {
        h.addData(QByteArray::number(extent.first));
        f.seek(extent.first);
        for (qint64 left = extent.second - extent.first; left > 0;) {
            const QByteArray chunk = f.read(std::min<qint64>(left, 1 << 20));
            if (chunk.isEmpty())
                break;
            h.addData(chunk);
            left -= chunk.size();
        }
    }
    return QString::fromLatin1(h.result().toHex());
}

QStringList filesBelow(const QString &folder, qint64 *totalBytes)
{
    QStringList files;
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << QDir(folder).relativeFilePath(it.filePath());
        total += it.fileInfo().size();
    }
    if (totalBytes)
        *totalBytes = total;
    files.sort();
    return files;
}

bool onlyEntryIs(const QString &parent, const QString &allowed)
{
    return QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) ==
           QStringList{allowed};
}

FixtureCopy::FixtureCopy(const QString &name, bool readOnly)
{
    const QString source = fixturePath(name);
    if (!QFileInfo::exists(source))
        return;
    dir_ = QDir::tempPath() + QStringLiteral("/velmo-robust-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir_);
    const QString target = dir_ + QLatin1Char('/') + name;
    // cp keeps the holes of sparse images.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), source, target}) != 0)
        return;
    if (readOnly)
        ::chmod(QFile::encodeName(target).constData(), 0444);
    path_ = target;
}

FixtureCopy::~FixtureCopy()
{
    if (!path_.isEmpty())
        ::chmod(QFile::encodeName(path_).constData(), 0644);
    if (!dir_.isEmpty())
        QDir(dir_).removeRecursively();
}

void putU8(QByteArray &b, qint64 offset, uint8_t v)
{
    if (offset + 1 > b.size())
        b.append(QByteArray(int(offset + 1 - b.size()), '\0'));
    b[int(offset)] = char(v);
}
void putU16(QByteArray &b, qint64 offset, uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        putU8(b, offset + i, uint8_t(v >> (8 * i)));
}
void putU32(QByteArray &b, qint64 offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        putU8(b, offset + i, uint8_t(v >> (8 * i)));
}
void putU64(QByteArray &b, qint64 offset, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        putU8(b, offset + i, uint8_t(v >> (8 * i)));
}

CopyResult copyWholeVolume(RobustEngine &e, const QString &dest)
{
    refreshDiskList(e.r);
    int row = -1;
    for (int i = 0; i < e.r.session.listLines.size() && row < 0; ++i)
        if (e.r.session.listLines[i].partitionIndex >= 0)
            row = i;
    if (row < 0)
        return {};
    scanListRow(e.r, row);
    Node volume = e.r.model->item(0, 0);
    if (!volume)
        return {};
    volume->setCheckState(Qt::Checked);
    e.ui.folderAnswer = dest;
    return ergodicAllItemCopy(e.r);
}
