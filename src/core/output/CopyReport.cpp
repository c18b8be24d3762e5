#include "output/CopyReport.h"

#include "output/OutputFile.h"
#include "output/OutputName.h"
#include "state/Recovery.h"

#include <cerrno>
#include <cstring>

QString relativeToCopy(const Recovery &r, const QString &path)
{
    return path.startsWith(r.copy.copyDestination) ? path.mid(r.copy.copyDestination.size()) : path;
}

QString diskPathOf(const Recovery &r, const QString &destFolder, const QString &diskName)
{
    return r.copy.copyFolderOrigins.value(destFolder, relativeToCopy(r, destFolder)) + diskName;
}

void noteCopyFailure(Recovery &r, const QString &diskPath, const QString &reason, int64_t diskOffset)
{
    ++r.copy.failedFiles;
    r.copy.copyFailures.push_back({diskPath, reason, diskOffset});
    r.ui.debugLog(diskOffset >= 0 ? QStringLiteral("%1: %2 (disk byte %3)").arg(diskPath, reason).arg(diskOffset)
                                  : QStringLiteral("%1: %2").arg(diskPath, reason));
}

void noteSkipped(Recovery &r, const QString &path)
{
    r.copy.skippedPaths << relativeToCopy(r, path);
}

void noteUnreadable(Recovery &r, const QString &diskPath, uint64_t offset, uint64_t length)
{
    if (length == 0)
        return;
    r.copy.unreadableBytes += length;
    std::vector<CopyUnreadable> &ranges = r.copy.unreadableRanges;
    if (!ranges.empty() && ranges.back().path == diskPath && ranges.back().offset + ranges.back().length == offset)
        ranges.back().length += length;
    else
        ranges.push_back({diskPath, offset, length});
}

void noteNotCreated(Recovery &r, const QString &path, const QString &diskPath, int error)
{
    const QString written = relativeToCopy(r, path);
    if (!r.copy.renamedPaths.empty() && r.copy.renamedPaths.back().writtenPath == written) {
        r.copy.renamedPaths.pop_back();
        --r.copy.renamedFiles;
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
    std::vector<CopyUnreadable> &ranges = r.copy.unreadableRanges;
    while (!ranges.empty() && ranges.back().path == diskPath) {
        bytes += ranges.back().length;
        ranges.pop_back();
    }
    r.copy.unreadableBytes -= bytes;
    return bytes;
}

} // namespace

bool noteFileEnd(Recovery &r, const QString &path, const QString &diskPath, bool closed, int writeError,
                 const QString &incomplete, int64_t diskOffset)
{
    if (closed && incomplete.isEmpty()) {
        ++r.copy.copiedFiles;
        r.copy.writtenBytes += outputFileSize(path);
        return true;
    }
    QString reason = closed ? incomplete
                            : QStringLiteral("cannot write %1: %2")
                                  .arg(relativeToCopy(r, path), QString::fromLocal8Bit(std::strerror(writeError)));
    const uint64_t unreadable = dropUnreadable(r, diskPath);
    if (unreadable > 0)
        reason += QStringLiteral("; %1 bytes of it could not be read").arg(unreadable);
    const QString aside = setAsidePartial(path);
    r.copy.copiedPaths.remove(path);
    reason += aside.isEmpty() ? QStringLiteral("; nothing of it was kept")
                              : QStringLiteral("; what was written is in %1").arg(relativeToCopy(r, aside));
    noteCopyFailure(r, diskPath, reason, closed ? diskOffset : -1);
    return false;
}

const char kFailureListName[] = "velmo-failed.txt";

bool writeFailureList(const Recovery &r, const QString &folder, QString *writtenPath)
{
    std::vector<QString> lines;
    for (const CopyFailure &f : r.copy.copyFailures)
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
    result.written = r.copy.copiedFiles;
    result.bytes = r.copy.writtenBytes;
    result.failed = r.copy.failedFiles;
    result.skipped = r.copy.skippedPaths.size();
    result.renamed = r.copy.renamedFiles;
    result.unreadableBytes = r.copy.unreadableBytes;
    result.streams = r.copy.namedStreams;
    result.streamsWritten = r.copy.streamsWritten;
    result.cancelled = r.copy.copyCancelled;
    result.failures = r.copy.copyFailures;
    result.skippedPaths = r.copy.skippedPaths;
    result.unreadable = r.copy.unreadableRanges;
    result.renamedFiles = r.copy.renamedPaths;
    result.unreadableIndexBlocks.assign(r.unreadableIndexBlocks.begin(), r.unreadableIndexBlocks.end());
    return result;
}
