#include "carve/CarveOutput.h"

#include "carve/CarveRows.h"
#include "disk/CarefulRead.h"
#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "output/CheckState.h"
#include "output/CopyReport.h"
#include "output/Extraction.h"
#include "output/OutputFile.h"
#include "output/SpanWriter.h"
#include "output/TickedItems.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"

#include <QFile>
#include "tree/NodeModel.h"
#include <functional>
#include <vector>

namespace {

// The ticked file rows under the found-by-content row, with their type folder; `visit` returns
// false to stop.
void forEachTickedFile(Recovery &r, Node root, const std::function<bool(Node folder, Node file)> &visit)
{
    bool going = true;
    TickedRowSteps steps;
    steps.goOn = [&going] { return going; };
    steps.take = [&](Node file) {
        if (!isFolderItem(file))
            going = visit(file->parent(), file);
    };
    walkTickedRows(r, root, steps);
}

// Writes the file's extents through `write`; a copy counts unreadable bytes under `diskPath`.
bool writeExtents(Recovery &r, const CarvedFile &file, const std::function<bool(const char *, size_t)> &write,
                  const QString *diskPath)
{
    std::vector<DiskSpan> spans;
    for (const ByteRange &e : file.extents)
        spans.push_back({e.offset, e.length});
    return writeDiskSpans(r, spans, write, diskPath);
}

} // namespace

void addCarvedSelection(Recovery &r, Node root)
{
    if (checkStateOf(root) == 0)
        return;
    forEachTickedFile(r, root, [&r](Node, Node item) {
        CarvedFile f;
        if (carvedFileOf(item, f)) {
            r.size.selectedBytes += f.size;
            ++r.size.selectedCount;
        }
        return r.size.sizeCalcEnabled != 0;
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
            writeExtents(r, file, [&out](const char *p, size_t n) { return out.write(p, n); }, &diskPath);
            r.copy.copiedPaths.insert(path);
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
        r.copy.copyCancelled = r.copy.copyCancelled || r.ui.cancelled();
        return !r.copy.copyCancelled;
    });
}

bool writeCarvedFileTo(Recovery &r, const CarvedFile &file, const QString &target)
{
    QFile work(target);
    if (!work.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = writeExtents(
        r, file, [&work](const char *p, size_t n) { return work.write(p, qint64(n)) == qint64(n); },
        nullptr);
    return work.flush() && written;
}
