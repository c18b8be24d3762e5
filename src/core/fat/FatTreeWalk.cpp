#include "fat/FatTreeWalk.h"

bool FatTreeWalk::claim(const FatEntry &dir, const QString &path)
{
    const auto found = entered_.constFind(dir.firstCluster);
    if (found != entered_.constEnd()) {
        if (steps_.repeated)
            steps_.repeated(dir, path, found.value());
        return false;
    }
    entered_.insert(dir.firstCluster, path);
    return true;
}

void FatTreeWalk::walk(const FatEntry &dir, const QString &place, const QString &path, int depth)
{
    if (claim(dir, path))
        walkContents(dir, place, path, depth);
}

void FatTreeWalk::walkContents(const FatEntry &dir, const QString &place, const QString &path, int depth)
{
    if (depth > kMaxDepth)
        return;
    const FatListing listing = volume_.list(dir, dir.deleted);
    if ((listing.unreadableBytes || listing.chainError != ChainError::None) && steps_.damaged)
        steps_.damaged(listing, place);
    for (const FatEntry &e : listing.entries) {
        if (steps_.goOn && !steps_.goOn())
            break;
        if (!e.directory) {
            if (steps_.file)
                steps_.file(e, place);
            continue;
        }
        const QString childPath = path + QLatin1Char('/') + e.name;
        if (!claim(e, childPath))
            continue;
        const QString inner = steps_.folder ? steps_.folder(place, e) : place;
        walkContents(e, inner, childPath, depth + 1);
        if (steps_.folderDone)
            steps_.folderDone(e, inner);
    }
}
