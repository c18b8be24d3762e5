#include "source/CarvedSource.h"

#include "carve/CarveOutput.h"
#include "carve/CarveRows.h"

#include <QFile>

void CarvedSource::sizeTicked(Recovery &r, Node top, TickedWalk &) const
{
    addCarvedSelection(r, top);
}

void CarvedSource::copyTicked(Recovery &r, Node top, const QString &destination, TickedWalk &) const
{
    copyCarvedRow(r, top, destination);
}

bool CarvedSource::writeContent(Recovery &r, Node item, const QString &target) const
{
    CarvedFile file;
    QFile::remove(target);
    return carvedFileOf(item, file) && writeCarvedFileTo(r, file, target);
}
