#include "source/FatSource.h"

#include "tree/FatOutput.h"
#include "tree/FatRows.h"
#include "tree/TreeRows.h"

void FatSource::listFolder(Recovery &r, Node folder) const
{
    if (itemReadMarker(r, folder) == QLatin1String("N"))
        expandFatFolder(r, folder);
}

void FatSource::sizeTicked(Recovery &r, Node top, TickedWalk &) const
{
    sizeFatTopLevelRow(r, *volume_, top);
}

void FatSource::copyTicked(Recovery &r, Node top, const QString &destination, TickedWalk &) const
{
    copyFatTopLevelRow(r, *volume_, top, destination);
}

bool FatSource::writeContent(Recovery &r, Node item, const QString &target) const
{
    return extractFatPreview(r, *volume_, item, target);
}
