#pragma once
// A walk over the folders of a FAT or exFAT volume from the disk, in which each folder is entered
// once however the disk links them: a damaged or crafted volume whose folders name one another
// (cross-linked first clusters, a folder naming an ancestor) is walked in time linear in its
// folders, and every folder met again is handed to `repeated` instead of being walked twice.
#include "fat/FatEntry.h"
#include "fat/FatVolume.h"

#include <QHash>
#include <QString>
#include <functional>

struct FatWalkSteps {
    std::function<bool()> goOn;                                           // false: stop now
    std::function<void(const FatEntry &file, const QString &place)> file;
    // Where the contents of folder `dir`, met in `place`, go; called before they are walked.
    std::function<QString(const QString &place, const FatEntry &dir)> folder;
    std::function<void(const FatEntry &dir, const QString &inner)> folderDone;
    // Folder `dir`, met at `path` on the volume, was entered before at `firstPath`: left out.
    std::function<void(const FatEntry &dir, const QString &path, const QString &firstPath)> repeated;
    // A folder's listing that is incomplete (unreadable bytes, a damaged chain).
    std::function<void(const FatListing &listing, const QString &inner)> damaged;
};

class FatTreeWalk {
public:
    static constexpr int kMaxDepth = 64;

    FatTreeWalk(const FatVolume &volume, FatWalkSteps steps) : volume_(volume), steps_(std::move(steps)) {}

    // Takes `dir`, at `path` on the volume, as entered; false, after telling `repeated`, when it
    // was entered before in this walk.
    bool claim(const FatEntry &dir, const QString &path);
    // claim, then walkContents.
    void walk(const FatEntry &dir, const QString &place, const QString &path, int depth = 0);
    // Walks the contents of the claimed folder `dir` into `place` (live entries; all of them for a
    // deleted folder), folders depth first.
    void walkContents(const FatEntry &dir, const QString &place, const QString &path, int depth);
    int foldersEntered() const { return int(entered_.size()); }

private:
    const FatVolume &volume_;
    FatWalkSteps steps_;
    QHash<uint32_t, QString> entered_; // first cluster (0: a fixed FAT12/16 root) → its path
};
