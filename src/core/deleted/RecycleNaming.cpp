#include "deleted/RecycleNaming.h"

#include "tree/RecycleNames.h"
#include "state/Recovery.h"

QString recycleNameOfDeleted(Recovery &r, const QString &name)
{
    if (!name.startsWith(QLatin1String("$R")))
        return name;
    const QString infoName = recycleInfoName(name);
    QString shown = name;
    for (const int32_t record : r.recycleInfoRecords) {
        if (record <= 0 || record >= r.mftRecords.size() || r.mftRecords.nameView(record) != infoName)
            continue;
        const QString stored = readRecycleInfo(r, uint32_t(record), infoName);
        if (!stored.isEmpty())
            shown = stored;
    }
    return shown;
}
