#include "tree/FolderExpand.h"

#include "source/VolumeSource.h"
#include "state/Recovery.h"
#include "tree/NodeModel.h"
#include "tree/TreeModel.h"

void expandFolder(Recovery &r, const QModelIndex &index)
{
    if (r.idle == 0)
        return;
    r.idle = 0;
    Node item = r.model->itemFromIndex(index.sibling(index.row(), colName));
    r.fullRecyclePath = 0;
    r.newItemsChecked = 0;
    if (item && item->parent()) {
        if (item->checkState() == Qt::Checked)
            r.newItemsChecked = 1;
        if (const SourceRef source = sourceOf(item))
            source->listFolder(r, item);
    }
    r.newItemsChecked = 0;
    r.idle = 1;
}
