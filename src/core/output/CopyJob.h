#pragma once
// What the current copy has done: its counts, what failed (with disk offsets), and the files and
// folders it made. A new copy starts from a fresh value.
#include "output/CopyFailure.h"
#include "output/OutputName.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct CopyJob {
    uint64_t copiedBytes = 0;
    uint64_t writtenBytes = 0;    // bytes of the files the copy wrote in full
    int32_t copiedMiBBase = 0;
    bool copyCancelled = false;
    int32_t copiedFiles = 0;      // files written completely
    int32_t failedFiles = 0;      // files, streams or records that could not be read or written in full
    std::vector<CopyFailure> copyFailures; // what failed, with its disk offset (see noteCopyFailure)
    QStringList skippedPaths;     // output files already there, left untouched (relative paths)
    uint64_t unreadableBytes = 0; // source bytes that could not be read (written as zeros)
    std::vector<CopyUnreadable> unreadableRanges; // their disk byte ranges, in copy order
    int32_t namedStreams = 0;     // named streams of the files copied
    int32_t streamsWritten = 0;
    QSet<QString> copiedPaths;    // output files the copy created
    QSet<QString> createdFolders; // output folders the copy created (no "/" at the end)
    int32_t renamedFiles = 0;     // files written under another name than the one on the disk
    QString copyDestination;      // the folder the copy writes into, ending in '/'
    QHash<QString, QString> copyFolderOrigins; // folder written (ending in '/') -> its path on the disk
    std::vector<RenamedFile> renamedPaths;     // what goes into the rename list
    QString copyFailureList;                   // the list of failed files written, relative to the destination
};
