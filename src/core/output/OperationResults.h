#pragma once
// What the copy and the size computation report back to the front ends.
#include "output/CopyFailure.h"
#include "output/OutputName.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The end of a copy of the ticked items.
struct CopyResult {
    enum class Outcome {
        NothingTicked, // no top-level row ticked: nothing asked
        NoFolder,      // the folder question was cancelled
        SourceDisk,    // the folder lies on the disk being recovered: refused
        Copied,        // the copy ran (maybe cancelled, maybe with failures)
    };
    Outcome outcome = Outcome::NothingTicked;
    int32_t written = 0;          // files written in full
    uint64_t bytes = 0;           // bytes of the files written
    int32_t failed = 0;           // files, or records of a ticked folder, not written in full
    int32_t skipped = 0;          // output files already there: left untouched
    int32_t renamed = 0;          // files written under another name (listed in velmo-renamed.txt)
    uint64_t unreadableBytes = 0; // source bytes that could not be read, written as zeros
    int32_t streams = 0;          // named streams of the files copied
    int32_t streamsWritten = 0;   // of those, written beside their files as NAME:STREAM
    bool cancelled = false;

    std::vector<CopyFailure> failures;
    QStringList skippedPaths;           // relative to the destination
    std::vector<RenamedFile> renamedFiles;
    std::vector<CopyUnreadable> unreadable;
    // Disk byte offsets of folder index blocks that could not be read; the folders were completed
    // from the $MFT records naming them as parent, so what they held was still copied.
    std::vector<uint64_t> unreadableIndexBlocks;

    bool ran() const { return outcome == Outcome::Copied; }
    // Everything ticked was written in full.
    bool complete() const { return ran() && !cancelled && failed == 0 && unreadableBytes == 0; }
};

// The end of a size computation of the ticked items.
struct SizeResult {
    bool ran = false;      // false when another operation was running or the size was known
    int32_t files = 0;     // records counted
    uint64_t bytes = 0;
    bool stopped = false;  // stopped by the user: a partial sum
    QString text;          // the final status text
};
