#pragma once
// A scan kept in a file: the whole tree (every row, its texts, ticks and what its content is read
// from) with the list line it came from and the disk it belongs to, so it can be shown again and
// its files copied without scanning the disk again.
//
// File: "VELMOSCAN" magic, a version, the disk's identity (size and a SHA-256 of its first 64
// sectors), the line, the volumes' $MFT runs, the rows depth first; a SHA-256 of everything
// before it at the end, so that a damaged or cut file is refused.
#include <QString>

struct Recovery;

constexpr quint32 kSavedScanVersion = 1;

// Writes the tree of the scanned line (every row, also those a filter hides) to a new file
// `path` (never over an existing one).
// False with the reason in `error`.
bool saveScan(Recovery &r, const QString &path, QString &error);

// Shows the scan saved in `path` as if its line had just been scanned: its disk is the listed
// disk whose size and first sectors are those the scan was made of (the disk opened for reading
// its files). False, with the reason in `error` and the tree left empty, for a file that is not a
// scan, is damaged, comes from a newer Velmo, or belongs to none of the listed disks.
bool loadScan(Recovery &r, const QString &path, QString &error);

// The path of the disk or image a saved scan was made of (checked as loadScan checks the file).
bool savedScanDisk(const QString &path, QString &diskPath, QString &error);
