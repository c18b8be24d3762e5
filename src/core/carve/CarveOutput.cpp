#include "carve/CarveOutput.h"

#include "carve/CarveRows.h"
#include "disk/RawReader.h"
#include "disk/SizeText.h"
#include "output/CheckState.h"
#include "output/OutputFile.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"

#include <QFile>
#include <QStandardItemModel>
#include <functional>
#include <vector>

namespace {

constexpr size_t kPiece = size_t(1) << 20;
constexpr uint64_t kMaxPreview = uint64_t(64) << 20;

// The ticked file rows under the found-by-content row, with their type folder.
void forEachTickedFile(Recovery &r, QStandardItem *root,
                       const std::function<bool(QStandardItem *folder, QStandardItem *file)> &visit)
{
    for (int t = 0; t < root->rowCount(); ++t) {
        QStandardItem *folder = root->child(t, 0);
        if (!folder || checkStateOf(folder) == 0)
            continue;
        for (int f = 0; f < folder->rowCount(); ++f) {
            QStandardItem *file = folder->child(f, 0);
            if (file && checkStateOf(file) == 2 && !visit(folder, file))
                return;
        }
    }
}

QStandardItem *carvedRootAt(Recovery &r, int row)
{
    QStandardItem *item = r.model->item(row, 0);
    return isCarvedRoot(r, item) ? item : nullptr;
}

// Writes the file's extents to `out` piece by piece; unreadable pieces are written as zeros and counted.
bool writeExtents(Recovery &r, const CarvedFile &file, const std::function<bool(const uint8_t *, size_t)> &write,
                  int &unreadable)
{
    std::vector<uint8_t> buffer(kPiece);
    for (const ByteRange &e : file.extents) {
        for (uint64_t done = 0; done < e.length;) {
            const size_t n = size_t(std::min<uint64_t>(kPiece, e.length - done));
            if (!readDiskBytes(r, e.offset + done, buffer.data(), n))
                ++unreadable; // readDiskBytes zero-fills what it could not read
            if (!write(buffer.data(), n))
                return false;
            done += n;
        }
    }
    return true;
}

} // namespace

bool addCarvedSelection(Recovery &r, int row)
{
    QStandardItem *root = carvedRootAt(r, row);
    if (!root)
        return false;
    if (checkStateOf(root) == 0)
        return true;
    forEachTickedFile(r, root, [&r](QStandardItem *, QStandardItem *item) {
        CarvedFile f;
        if (carvedFileOf(item, f)) {
            r.selectedBytes += f.size;
            ++r.selectedCount;
        }
        return r.sizeCalcEnabled != 0;
    });
    return true;
}

bool copyCarvedRow(Recovery &r, int row, const QString &destination)
{
    QStandardItem *root = carvedRootAt(r, row);
    if (!root)
        return false;
    if (checkStateOf(root) == 0)
        return true;
    QString base = destination + safeComponentName(root->text());
    if (!makeOutputFolder(base)) {
        r.ui.debugLog(QStringLiteral("cannot create the folder %1").arg(base));
        ++r.failedFiles;
        return true;
    }
    forEachTickedFile(r, root, [&](QStandardItem *folder, QStandardItem *item) {
        CarvedFile file;
        if (!carvedFileOf(item, file))
            return true;
        const QString dir = base + QLatin1Char('/') + safeComponentName(folder->text());
        const QString path = dir + QLatin1Char('/') + safeComponentName(item->text());
        r.ui.setStatusText(item->text());
        r.ui.text(item->text());
        r.ui.fileSize(BytesToText(file.size));
        r.ui.processEvents();
        const bool folderMade = makeOutputFolder(dir);
        OutputFile out(folderMade ? path : QString());
        int unreadable = 0;
        const bool opened = folderMade && out.isOpen();
        if (opened) {
            writeExtents(r, file, [&out](const uint8_t *p, size_t n) { return out.write(p, n); }, unreadable);
            r.copiedBytes += file.size;
            r.copiedPaths.insert(path);
        }
        const bool closed = out.close();
        r.unreadableBlocks += unreadable;
        if (!file.complete)
            r.ui.debugLog(QStringLiteral("%1: only the start of the file was found (%2), written as found")
                              .arg(path, BytesToText(file.size)));
        else if (!closed)
            r.ui.debugLog(QStringLiteral("cannot write %1").arg(path));
        if (opened && closed && file.complete)
            ++r.copiedFiles;
        else
            ++r.failedFiles;
        r.copiedMiBBase = int(r.copiedBytes >> 20);
        r.ui.advance(r.copiedMiBBase);
        r.copyCancelled = r.copyCancelled || r.ui.cancelled();
        return !r.copyCancelled;
    });
    return true;
}

bool previewCarvedFile(Recovery &r, QStandardItem *item)
{
    CarvedFile file;
    if (!carvedFileOf(item, file))
        return false;
    const QString ext = QString::fromStdString(file.ext);
    const QString target = previewWorkingFile(r, ext);
    if (target.isEmpty() || file.size > kMaxPreview) {
        r.ui.closePreview();
        return true;
    }
    QFile work(target);
    if (!work.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        r.ui.closePreview();
        return true;
    }
    int unreadable = 0;
    writeExtents(r, file, [&work](const uint8_t *p, size_t n) { return work.write(reinterpret_cast<const char *>(p), qint64(n)) == qint64(n); },
                 unreadable);
    work.close();
    r.previewName = item->text();
    r.previewExt = ext;
    r.ui.showPreview(target, ext);
    return true;
}
