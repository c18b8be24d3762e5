#pragma once
// The versions of one file or folder across a volume and its shadow copies: each version is
// copied out through the ordinary copy into a work folder, and versions with equal contents are
// grouped. The scans run on a state of their own, so the caller's tree stays as it is.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct Recovery;

// One volume the path is looked up in: the partition as it is (copy 0) or shadow copy N.
struct VersionSource {
    int row = -1;  // its line in the disk list
    int copy = 0;
    QString time;  // "YYYY-MM-DD HH:MM:SS" (UTC) of a copy; empty for the volume as it is
};

struct PathVersion {
    VersionSource source;
    bool found = false;  // the path exists in that volume
    bool complete = false; // it was read in full (else `error` says what failed)
    uint64_t size = 0;   // bytes (a folder: of all its files)
    QString sha256;      // of the file's bytes; a folder's: of its files' paths, sizes and digests
    QString file;        // where its copy lies in the work folder
    QString error;
};

// Equal contents: the versions that share them, oldest first (copy 0 last: it is the newest).
struct VersionGroup {
    std::vector<PathVersion> versions;
    const PathVersion &first() const { return versions.front(); }
};

// The sources of list row `row` (a partition line or one of its shadow-copy lines): its copies
// that can be read, oldest first, then the volume as it is.
std::vector<VersionSource> versionSources(const Recovery &r, int row);

// The path's version in each source; `path` is relative to the volume's root ("dir/file").
// Each version is copied into a folder of its own under `workFolder`.
std::vector<PathVersion> readPathVersions(Recovery &r, int row, const QString &path, const QString &workFolder);

// Groups versions of equal contents (absent versions are left out), in the order first seen.
std::vector<VersionGroup> groupVersions(const std::vector<PathVersion> &versions);

// "TIME" of a group: one time, or "FIRST..LAST"; the volume as it is reads "current".
QString versionTimeSpan(const VersionGroup &group);
// "1,2,3": the copies of a group (0 = the volume as it is).
QString versionCopies(const VersionGroup &group);

// The list row the tree's volume row `volumeName` was scanned from (the scanned disk's line whose
// scan names its volume so); -1 when there is none.
int listRowOfScannedVolume(const Recovery &r, const QString &volumeName);
