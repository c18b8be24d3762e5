#include "output/CopyReport.h"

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

bool noteFileEnd(Recovery &r, const QString &path, const QString &diskPath, bool closed, int writeError,
                 const QString &incomplete, int64_t diskOffset)
{
    if (closed && incomplete.isEmpty()) {
        ++r.copiedFiles;
        return true;
    }
    if (!closed)
        noteCopyFailure(r, diskPath, QStringLiteral("cannot write %1: %2")
                                         .arg(relativeToCopy(r, path), QString::fromLocal8Bit(std::strerror(writeError))));
    else
        noteCopyFailure(r, diskPath, incomplete, diskOffset);
    return false;
}

CopyResult copyResultOf(const Recovery &r)
{
    CopyResult result;
    result.outcome = CopyResult::Outcome::Copied;
    result.written = r.copiedFiles;
    result.bytes = r.copiedBytes;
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
