#include "tree/FolderExpand.h"

#include "tree/ListingWalk.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "state/Recovery.h"
#include "tree/FatRows.h"

#include "tree/NodeModel.h"

void expandFolder(Recovery &r, const QModelIndex &index)
{
    if (r.idle == 0)
        return;
    r.idle = 0;
    Node item = r.model->itemFromIndex(index.sibling(index.row(), colName));
    useVolumeRuns(r, item);
    r.fullRecyclePath = 0;
    r.newItemsChecked = 0;
    if (item && item->parent()) {
        if (item->checkState() == Qt::Checked)
            r.newItemsChecked = 1;
        if (isFatItem(r, item)) {
            if (itemReadMarker(r, item) == QLatin1String("N"))
                expandFatFolder(r, item);
        } else if (itemReadMarker(r, item) != QLatin1String("Y")) {
            setCellText(r, item, colRead, QStringLiteral("Y"));
            const uint64_t start = volumePartitionStart(r, item);
            const int spc = volumeSectorsPerCluster(r, item);
            listRecordRows(r, item, start, itemRecord(r, item), spc, 1);
        }
    }
    r.newItemsChecked = 0;
    r.idle = 1;
}
