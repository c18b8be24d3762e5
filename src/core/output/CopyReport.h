#pragma once
// What a copy counts as it goes: failures with their disk offsets, files left alone because
// their output name was already there, source bytes that could not be read. The end result is
// taken from these.
#include "output/OperationResults.h"

#include <QString>
#include <cstdint>

struct Recovery;

// `path` relative to the copy's destination folder.
QString relativeToCopy(const Recovery &r, const QString &path);
// The path on the disk of `diskName` inside folder `destFolder` written by this copy.
QString diskPathOf(const Recovery &r, const QString &destFolder, const QString &diskName);

// Counts a file, stream or record that could not be read or written in full.
void noteCopyFailure(Recovery &r, const QString &diskPath, const QString &reason, int64_t diskOffset = -1);
// Counts an output file that was already there (at `path`): left untouched, not a failure.
void noteSkipped(Recovery &r, const QString &path);
// Counts `length` source bytes at disk byte `offset` of `diskPath` that were written as zeros.
void noteUnreadable(Recovery &r, const QString &diskPath, uint64_t offset, uint64_t length);

// A copy output file that could not be created: skipped when the name was already there (any
// rename noted for it is dropped: nothing was written under it), else failed with the reason.
void noteNotCreated(Recovery &r, const QString &path, const QString &diskPath, int error);

// Counts the end of an output file of a copy at `path`: written (with its bytes) when it `closed`
// (flushed and closed without error) and nothing is `incomplete` (the reason it is not the whole
// file, with the disk byte offset where that shows); else failed with the write error or that
// reason, and the file is taken away from its own name (see setAsidePartial): a file that is not
// whole never looks like a good copy. Its unreadable bytes are then told in its failure, not
// counted as written as zeros. Returns whether it was written.
bool noteFileEnd(Recovery &r, const QString &path, const QString &diskPath, bool closed, int writeError,
                 const QString &incomplete = QString(), int64_t diskOffset = -1);

// Writes the copy's failures into `folder` as a new file (velmo-failed.txt, or a numbered name
// when one is there already): one line per failure, its path on the disk, the reason and the disk
// byte offset. Nothing when nothing failed. False when it could not be written.
bool writeFailureList(const Recovery &r, const QString &folder, QString *writtenPath = nullptr);
extern const char kFailureListName[]; // "velmo-failed.txt"

// The counts and lists of the copy that ran last.
CopyResult copyResultOf(const Recovery &r);
