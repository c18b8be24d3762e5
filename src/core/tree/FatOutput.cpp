#include "tree/FatOutput.h"

#include "deleted/DeletedRows.h"
#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "fat/FatTreeWalk.h"
#include "fat/FatVolume.h"
#include "tree/TreeModel.h"
#include "disk/CarefulRead.h"
#include "output/CheckState.h"
#include "output/CopyReport.h"
#include "output/Extraction.h"
#include "output/OutputFile.h"
#include "output/SpanWriter.h"
#include "output/TickedItems.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"
#include "tree/FatRows.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include "tree/NodeModel.h"
#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kMaxDepth = FatTreeWalk::kMaxDepth;

// What a walk of ticked items does with the files and folders it meets. One FatTreeWalk per
// operation: each folder is entered once, whether it is reached through the tree or the disk.
struct FatWalk {
    FatWalk(Recovery &r, const FatVolume &volume, FatWalkSteps steps) : r(r), volume(volume), disk(volume, steps), steps(steps)
    {
    }
    Recovery &r;
    const FatVolume &volume;
    FatTreeWalk disk;
    FatWalkSteps steps;
};

void folderDone(FatWalk &w, const FatEntry &dir, const QString &dest)
{
    if (w.steps.folderDone)
        w.steps.folderDone(dir, dest);
}

// A time the volume stores, read as local time of this machine; none for an empty stamp.
FileTime fileTimeFromFatStamp(const FatStamp &s)
{
    FileTime t;
    if (!s.valid())
        return t;
    struct tm tm {};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second;
    tm.tm_isdst = -1;
    const time_t seconds = std::mktime(&tm);
    if (seconds == time_t(-1))
        return t;
    t.seconds = int64_t(seconds);
    t.known = true;
    return t;
}

FileTimes fatEntryTimes(const FatEntry &e)
{
    return {fileTimeFromFatStamp(e.modified), fileTimeFromFatStamp(e.accessed)};
}

FatEntry namedOnly(const QString &name)
{
    FatEntry e;
    e.name = name;
    e.directory = true;
    return e;
}

// The ticked rows below `item` (at `path` on the volume): a ticked folder never listed is read
// from the disk; live folders are entered once (deleted ones were placed once each by the scan).
void walkRows(FatWalk &w, Node item, const QString &dest, const QString &path)
{
    QStringList dests{dest};
    QStringList paths{path};
    const auto enterFolder = [&w, &dests, &paths](Node folder, const FatEntry *entry) {
        const QString folderPath = paths.last() + QLatin1Char('/') + folder->text();
        if (entry && !entry->deleted && !w.disk.claim(*entry, folderPath))
            return false;
        dests << w.steps.folder(dests.last(), namedOnly(folder->text()));
        paths << folderPath;
        return true;
    };
    const auto leaveFolder = [&w, &dests, &paths](const FatEntry *entry) {
        const QString inner = dests.takeLast();
        paths.removeLast();
        if (entry)
            folderDone(w, *entry, inner);
    };
    TickedRowSteps steps;
    steps.goOn = w.steps.goOn;
    steps.maxDepth = kMaxDepth;
    steps.takesWhole = [&w](Node folder) {
        FatEntry entry;
        return rowText(w.r, folder, colRead) == QLatin1String("N") && fatEntryOf(folder, entry);
    };
    steps.take = [&](Node row) {
        FatEntry entry;
        if (!fatEntryOf(row, entry))
            return;
        if (!isFolderItem(row)) {
            w.steps.file(entry, dests.last());
        } else if (enterFolder(row, &entry)) {
            w.disk.walkContents(entry, dests.last(), paths.last(), int(paths.size()) - 1);
            leaveFolder(&entry);
        }
    };
    steps.enter = [&](Node folder) {
        FatEntry entry;
        return enterFolder(folder, fatEntryOf(folder, entry) ? &entry : nullptr);
    };
    steps.leave = [&](Node folder) {
        FatEntry entry;
        leaveFolder(fatEntryOf(folder, entry) ? &entry : nullptr);
    };
    walkTickedRows(w.r, item, steps);
}

void walkTopLevelRow(FatWalk &w, Node item, const QString &dest)
{
    const int state = checkStateOf(item);
    if (!item || state == 0)
        return;
    if (item->text() == QString::fromUtf8(kDeletedFilesRow)) {
        walkRows(w, item, w.steps.folder(dest, namedOnly(item->text())), item->text());
    } else if (state == 2) {
        w.disk.walk(w.volume.root(), dest, QString());
    } else if (w.disk.claim(w.volume.root(), QString())) {
        walkRows(w, item, dest, QString());
    }
}

// Writes the data of `e` to `path`; true when the file holds all of it. A copy (`report`)
// counts the file as written, skipped (the name was already there) or failed, under `diskPath`.
bool writeFatFile(Recovery &r, const FatVolume &volume, const FatEntry &e, const QString &path, const QString &diskPath,
                  bool report)
{
    const FatData data = volume.data(e);
    if (data.state == FatDataState::Overwritten) {
        if (report)
            noteCopyFailure(r, diskPath, QStringLiteral("not copied: its clusters were reused"), int64_t(data.errorOffset));
        return false;
    }
    OutputFile out(path, report);
    if (!out.isOpen()) {
        if (report)
            noteNotCreated(r, path, diskPath, out.error());
        return false;
    }
    if (report)
        r.copy.copiedPaths.insert(path);
    std::vector<DiskSpan> spans;
    uint64_t found = 0;
    for (const DiskExtent &extent : data.extents) {
        spans.push_back({extent.offset, extent.length});
        found += extent.length;
    }
    const bool written = writeDiskSpans(
        r, spans, [&out](const char *p, size_t n) { return out.write(p, n); }, report ? &diskPath : nullptr);
    if (written && found < e.size)
        out.skipZeros(e.size - found);
    const bool closed = out.close();
    const bool complete = closed && data.whole();
    if (!report)
        return complete;
    return noteFileEnd(r, path, diskPath, closed, out.error(),
                       data.whole()
                           ? QString()
                           : QStringLiteral("only part of its data could be found; the rest is zeros"),
                       int64_t(data.errorOffset));
}

} // namespace

// Says where a folder met again in a walk was left out (and, for a copy, counts it as failed).
void noteRepeatedFolder(Recovery &r, const QString &path, const QString &first, bool copy)
{
    const QString reason = QStringLiteral("folder left out: it is %1 again (cross-linked clusters)")
                               .arg(first.isEmpty() ? QStringLiteral("/") : first);
    if (copy)
        noteCopyFailure(r, path, reason);
    else
        r.ui.debugLog(QStringLiteral("size: %1: %2").arg(path, reason));
}

void sizeFatTopLevelRow(Recovery &r, const FatVolume &volume, Node top)
{
    FatWalkSteps steps;
    steps.goOn = [&r] {
        r.ui.processEvents();
        return r.size.sizeCalcEnabled != 0;
    };
    steps.file = [&r](const FatEntry &e, const QString &) {
        r.size.selectedBytes += e.size;
        ++r.size.selectedCount;
    };
    steps.folder = [&r](const QString &dest, const FatEntry &) {
        ++r.size.selectedCount;
        return dest;
    };
    steps.repeated = [&r](const FatEntry &, const QString &path, const QString &first) {
        noteRepeatedFolder(r, path, first, false);
    };
    FatWalk w(r, volume, steps);
    walkTopLevelRow(w, top, QString());
}

void copyFatTopLevelRow(Recovery &r, const FatVolume &volume, Node top, const QString &destFolder)
{
    FatWalkSteps steps;
    steps.goOn = [&r] {
        r.ui.processEvents();
        return !r.copy.copyCancelled;
    };
    steps.folder = [&r](const QString &dest, const FatEntry &dir) { return walkerCopyFolder(r, dest, dir.name); };
    steps.folderDone = [&r](const FatEntry &dir, const QString &dest) {
        const QString folder = dest.endsWith(QLatin1Char('/')) ? dest.chopped(1) : dest;
        if (r.copy.createdFolders.contains(folder))
            keepSourceTimes(r, folder, fatEntryTimes(dir));
    };
    steps.file = [&r, &volume](const FatEntry &e, const QString &dest) {
        const QString path = copyOutputPath(r, dest, e.name);
        r.ui.setStatusText(e.name);
        r.ui.text(e.name);
        r.ui.fileSize(BytesToText(e.size));
        writeFatFile(r, volume, e, path, diskPathOf(r, dest, e.name), true);
        if (r.copy.copiedPaths.contains(path))
            keepSourceTimes(r, path, fatEntryTimes(e));
    };
    steps.repeated = [&r](const FatEntry &, const QString &path, const QString &first) {
        noteRepeatedFolder(r, path, first, true);
    };
    steps.damaged = [&r](const FatListing &listing, const QString &dest) {
        noteCopyFailure(r, relativeToCopy(r, dest),
                        listing.unreadableBytes ? QStringLiteral("folder incomplete: %1 bytes of it cannot be read")
                                                      .arg(listing.unreadableBytes)
                                                : QStringLiteral("folder incomplete: its cluster chain is damaged"),
                        int64_t(listing.errorOffset));
    };
    FatWalk w(r, volume, steps);
    walkTopLevelRow(w, top, destFolder);
}

bool extractFatPreview(Recovery &r, const FatVolume &volume, Node item, const QString &target)
{
    FatEntry entry;
    QFile::remove(target);
    if (!fatEntryOf(item, entry) || entry.directory)
        return false;
    return writeFatFile(r, volume, entry, target, QString(), false);
}
