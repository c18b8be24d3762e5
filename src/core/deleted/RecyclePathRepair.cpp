#include "deleted/RecyclePathRepair.h"

#include "deleted/DeletedRows.h"
#include "deleted/RecycleNaming.h"
#include "disk/SizeText.h"
#include "tree/RecycleNames.h"
#include "state/Recovery.h"

#include <QHash>
#include "tree/NodeModel.h"

namespace {

// The child of `parent` whose text is exactly `text`, or null.
Node childNamed(Recovery &r, Node parent, const QString &text)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        r.ui.processEvents();
        Node child = parent->child(row, 0);
        if (child && child->text() == text)
            return child;
    }
    return nullptr;
}

// Builds (or finds) the rows of `parts` under the deleted-files row for data record `data`.
void placeRecycledPath(Recovery &r, const QStringList &parts, int data)
{
    const MftRecordInfo &info = r.mftRecords[data];
    Node parent = r.mftRecords.size() > 5 ? r.mftRecords.item(5) : nullptr;
    for (int t = 0; t < parts.size() && parent; ++t) {
        const QString &part = parts[t];
        if (Node existing = childNamed(r, parent, part)) {
            parent = existing;
            continue;
        }
        const bool last = t == parts.size() - 1;
        const bool file = last && (info.flags == 0 || info.flags == 1);
        const QIcon icon = file ? r.ui.fileTypeIcon(part) : r.ui.folderIcon();
        const int64_t size = file ? info.size : 0;
        const QString sizeText = BytesToText(uint64_t(size));
        parent = appendRecordRow(parent, icon, part, !last, size != 0 ? &sizeText : nullptr, uint32_t(data),
                                 uint64_t(size));
    }
}

// Information records by name, each list in the order of recycleInfoRecords.
QHash<QString, QList<int>> infoRecordsByName(const Recovery &r)
{
    QHash<QString, QList<int>> byName;
    for (const int32_t record : r.recycleInfoRecords)
        if (record >= 0 && record < r.mftRecords.size())
            byName[r.mftRecords.name(record)].append(record);
    return byName;
}

} // namespace

void repairRecyclePaths(Recovery &r, uint64_t partitionStart, uint64_t mftFirstSector, int sectorsPerCluster)
{
    r.ui.setStatusText(QStringLiteral("正在修复文件路径和文件名"));
    r.fullRecyclePath = 1;
    const QHash<QString, QList<int>> infoByName = infoRecordsByName(r);
    for (const int32_t data : r.recycleDataRecords) {
        if (data < 0 || data >= r.mftRecords.size())
            continue;
        const QString dataName = r.mftRecords.name(data);
        for (const int info : infoByName.value(recycleInfoName(dataName))) {
            const QString path = readRecycleInfo(r, uint32_t(info), r.mftRecords.name(info));
            QStringList parts = path.split(QLatin1Char('\\'), Qt::KeepEmptyParts);
            if (parts.size() < 2)
                continue;
            parts.removeFirst(); // the drive
            placeRecycledPath(r, parts, data);
        }
    }
    r.fullRecyclePath = 0;
    r.ui.setStatusText(QStringLiteral("修复文件路径和文件名结束"));
}
