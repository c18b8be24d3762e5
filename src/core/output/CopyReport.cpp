#include "output/CopyReport.h"

#include "output/OutputFile.h"
#include "output/OutputName.h"
#include "state/Recovery.h"

#include <cerrno>
#include <cstring>

QString relativeToCopy(const Recovery &r, const QString &path)
{
    return path.startsWith(r.copyDestination) ? path.mid(r.copyDestination.size()) : path;
}

QString diskPathOf(const Recovery &r, const QString &destFolder, const QString &diskName)
{
    return r.copyFolderOrigins.value(destFolder, relativeToCopy(r, destFolder)) + diskName;
}

void noteCopyFailure(Recovery &r, const QString &diskPath, const QString &reason, int64_t diskOffset)
{
    ++r.failedFiles;
    r.copyFailures.push_back({diskPath, reason, diskOffset});
    r.ui.debugLog(diskOffset >= 0 ? QStringLiteral("%1: %2 (disk byte %3)").arg(diskPath, reason).arg(diskOffset)
                                  : QStringLiteral("%1: %2").arg(diskPath, reason));
}

void noteSkipped(Recovery &r, const QString &path)
{
    r.skippedPaths << relativeToCopy(r, path);
}

void noteUnreadable(Recovery &r, const QString &diskPath, uint64_t offset, uint64_t length)
{
    if (length == 0)
        return;
    r.unreadableBytes += length;
    std::vector<CopyUnreadable> &ranges = r.unreadableRanges;
    if (!ranges.empty() && ranges.back().path == diskPath && ranges.back().offset + ranges.back().length == offset)
        ranges.back().length += length;
    else
        ranges.push_back({diskPath, offset, length});
}

void noteNotCreated(Recovery &r, const QString &path, const QString &diskPath, int error)
{
    const QString written = relativeToCopy(r, path);
    if (!r.renamedPaths.empty() && r.renamedPaths.back().writtenPath == written) {
        r.renamedPaths.pop_back();
        --r.renamedFiles;
    }
    if (error == EEXIST)
        noteSkipped(r, path);
    else
        noteCopyFailure(r, diskPath,
                        QStringLiteral("cannot create %1: %2").arg(written, QString::fromLocal8Bit(std::strerror(error))));
}

namespace {

// Takes the unreadable ranges of `diskPath` noted last off the counts; returns their bytes.
uint64_t dropUnreadable(Recovery &r, const QString &diskPath)
{
    uint64_t bytes = 0;
    std::vector<CopyUnreadable> &ranges = r.unreadableRanges;
    while (!ranges.empty() && ranges.back().path == diskPath) {
        bytes += ranges.back().length;
        ranges.pop_back();
    }
    r.unreadableBytes -= bytes;
    return bytes;
}

} // namespace

bool noteFileEnd(Recovery &r, const QString &path, const QString &diskPath, bool closed, int writeError,
                 const QString &incomplete, int64_t diskOffset)
{
    if (closed && incomplete.isEmpty()) {
        ++r.copiedFiles;
        r.writtenBytes += outputFileSize(path);
        return true;
    }
    QString reason = closed ? incomplete
                            : QStringLiteral("cannot write %1: %2")
                                  .arg(relativeToCopy(r, path), QString::fromLocal8Bit(std::strerror(writeError)));
    const uint64_t unreadable = dropUnreadable(r, diskPath);
    if (unreadable > 0)
        reason += QStringLiteral("; %1 bytes of it could not be read").arg(unreadable);
    const QString aside = setAsidePartial(path);
    r.copiedPaths.remove(path);
    reason += aside.isEmpty() ? QStringLiteral("; nothing of it was kept")
                              : QStringLiteral("; what was written is in %1").arg(relativeToCopy(r, aside));
    noteCopyFailure(r, diskPath, reason, closed ? diskOffset : -1);
    return false;
}

const char kFailureListName[] = "velmo-failed.txt";

bool writeFailureList(const Recovery &r, const QString &folder, QString *writtenPath)
{
    std::vector<QString> lines;
    for (const CopyFailure &f : r.copyFailures)
        lines.push_back(printableText(f.path) + QLatin1Char('\t') + printableText(f.reason) + QLatin1Char('\t') +
                        (f.diskOffset >= 0 ? QString::number(f.diskOffset) : QStringLiteral("-")) + QLatin1Char('\n'));
    return writeListFile(folder, QString::fromLatin1(kFailureListName),
                         QStringLiteral("# path on the disk\treason\tdisk byte offset (velmo copy: not written in full)\n"),
                         lines, writtenPath);
}

CopyResult copyResultOf(const Recovery &r)
{
    CopyResult result;
    result.outcome = CopyResult::Outcome::Copied;
    result.written = r.copiedFiles;
    result.bytes = r.writtenBytes;
    result.failed = r.failedFiles;
    result.skipped = r.skippedPaths.size();
    result.renamed = r.renamedFiles;
    result.unreadableBytes = r.unreadableBytes;
    result.streams = r.namedStreams;
    result.streamsWritten = r.streamsWritten;
    result.cancelled = r.copyCancelled;
    result.failures = r.copyFailures;
    result.skippedPaths = r.skippedPaths;
    result.unreadable = r.unreadableRanges;
    result.renamedFiles = r.renamedPaths;
    result.unreadableIndexBlocks.assign(r.unreadableIndexBlocks.begin(), r.unreadableIndexBlocks.end());
    return result;
}
