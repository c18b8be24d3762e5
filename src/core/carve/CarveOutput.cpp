#include "carve/CarveOutput.h"

#include "carve/CarveRows.h"
#include "disk/CarefulRead.h"
#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "output/CheckState.h"
#include "output/CopyReport.h"
#include "output/Extraction.h"
#include "output/OutputFile.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"

#include <QFile>
#include "tree/NodeModel.h"
#include <functional>
#include <vector>

namespace {

constexpr size_t kPiece = size_t(1) << 20;

// The ticked file rows under the found-by-content row, with their type folder.
void forEachTickedFile(Recovery &r, Node root,
                       const std::function<bool(Node folder, Node file)> &visit)
{
    for (int t = 0; t < root->rowCount(); ++t) {
        Node folder = root->child(t, 0);
        if (!folder || checkStateOf(folder) == 0)
            continue;
        for (int f = 0; f < folder->rowCount(); ++f) {
            Node file = folder->child(f, 0);
            if (file && checkStateOf(file) == 2 && !visit(folder, file))
                return;
        }
    }
}

// Writes the file's extents to `out` piece by piece; unreadable pieces are written as zeros and counted.
// Unreadable bytes are zeros; a copy counts them under `diskPath` (null for the preview).
bool writeExtents(Recovery &r, const CarvedFile &file, const std::function<bool(const uint8_t *, size_t)> &write,
                  const QString *diskPath)
{
    std::vector<uint8_t> buffer(kPiece);
    CarefulReader reader = diskCarefulReader(r);
    for (const ByteRange &e : file.extents) {
        for (uint64_t done = 0; done < e.length;) {
            const size_t n = size_t(std::min<uint64_t>(kPiece, e.length - done));
            char *into = reinterpret_cast<char *>(buffer.data());
            if (diskPath)
                readCopySpan(r, reader, *diskPath, e.offset + done, into, n);
            else
                reader.read(e.offset + done, into, n);
            if (!write(buffer.data(), n))
                return false;
            done += n;
        }
    }
    return true;
}

} // namespace

void addCarvedSelection(Recovery &r, Node root)
{
    if (checkStateOf(root) == 0)
        return;
    forEachTickedFile(r, root, [&r](Node, Node item) {
        CarvedFile f;
        if (carvedFileOf(item, f)) {
            r.selectedBytes += f.size;
            ++r.selectedCount;
        }
        return r.sizeCalcEnabled != 0;
    });
}

void copyCarvedRow(Recovery &r, Node root, const QString &destination)
{
    if (checkStateOf(root) == 0)
        return;
    QString base = destination + safeComponentName(root->text());
    if (!makeOutputFolder(base)) {
        noteCopyFailure(r, root->text(), QStringLiteral("cannot create the folder %1").arg(base));
        return;
    }
    forEachTickedFile(r, root, [&](Node folder, Node item) {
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
        const QString diskPath = root->text() + QLatin1Char('/') + folder->text() + QLatin1Char('/') + item->text();
        OutputFile out(folderMade ? path : QString());
        const bool opened = folderMade && out.isOpen();
        if (opened) {
            writeExtents(r, file, [&out](const uint8_t *p, size_t n) { return out.write(p, n); }, &diskPath);
            r.copiedBytes += file.size;
            r.copiedPaths.insert(path);
        }
        const bool closed = out.close();
        const int64_t start = file.extents.empty() ? -1 : int64_t(file.extents.front().offset);
        if (!folderMade)
            noteCopyFailure(r, diskPath, QStringLiteral("cannot create the folder %1").arg(dir));
        else if (!opened)
            noteNotCreated(r, path, diskPath, out.error());
        else
            noteFileEnd(r, path, diskPath, closed, out.error(),
                        file.complete ? QString()
                                      : QStringLiteral("only the start of the file was found (%1)").arg(BytesToText(file.size)),
                        start);
        r.copiedMiBBase = int(r.copiedBytes >> 20);
        r.ui.advance(r.copiedMiBBase);
        r.copyCancelled = r.copyCancelled || r.ui.cancelled();
        return !r.copyCancelled;
    });
}

bool writeCarvedFileTo(Recovery &r, const CarvedFile &file, const QString &target)
{
    QFile work(target);
    if (!work.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = writeExtents(
        r, file, [&work](const uint8_t *p, size_t n) { return work.write(reinterpret_cast<const char *>(p), qint64(n)) == qint64(n); },
        nullptr);
    return work.flush() && written;
}
