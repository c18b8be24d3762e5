#pragma once
// A raw image with its mapfile beside it (IMAGE.map): the bytes the map does not mark finished
// were never read from the failing disk, so reading them fails instead of giving zeros that
// look real.
#include "platform/DiskSource.h"

#include <QString>

// `opened` (the raw image at `path`) wrapped by its map when IMAGE.map exists; an error when
// that map cannot be read or does not fit the image.
DiskOpen withRescueMap(const QString &path, DiskOpen opened);
