#include "output/CheckState.h"

#include "state/Recovery.h"

#include "tree/NodeModel.h"

namespace {

void storeCheckState(Node item, int state)
{
    item->setData(state, Qt::CheckStateRole);
}

} // namespace

bool isTristateItem(Node item)
{
    return item && (item->isAutoTristate() || item->isUserTristate());
}

int checkStateOf(Node item)
{
    if (!item)
        return 0;
    bool ok = false;
    const int state = item->data(Qt::CheckStateRole).toInt(&ok);
    return ok ? state : 0;
}

void setSubtreeCheckState(Node item, bool checked)
{
    if (!item)
        return;
    for (int row = 0; row < item->rowCount(); ++row)
        setSubtreeCheckState(item->child(row, 0), checked);
    if (item->isCheckable())
        storeCheckState(item, checked ? 2 : 0);
}

int siblingCheckState(Node item)
{
    Node parent = item->parent();
    if (!parent)
        return checkStateOf(item);
    if (parent->rowCount() == 0)
        return 2;
    int unchecked = 0;
    int checked = 0;
    for (int row = 0; row < parent->rowCount(); ++row) {
        const int state = checkStateOf(parent->child(row, 0));
        if (state == 1)
            return 1;
        if (state == 0)
            ++unchecked;
        else
            ++checked;
        if (unchecked > 0 && checked > 0)
            return 1;
    }
    return unchecked == 0 ? 2 : 0;
}

void updateAncestors(Node item)
{
    // The walk is bounded by the depth of the tree: every step moves one level up.
    for (Node n = item; n;) {
        const int state = siblingCheckState(n);
        Node parent = n->parent();
        if (!parent)
            break;
        if (state == 1) {
            if (parent->isCheckable() && isTristateItem(parent))
                storeCheckState(parent, 1);
        } else if (parent->isCheckable()) {
            storeCheckState(parent, state == 2 ? 2 : 0);
        }
        n = parent;
    }
}

void propagateCheckState(Recovery &r, Node item)
{
    if (r.idle == 0)
        return;
    r.idle = 0;
    r.ui.processEvents();
    if (!item || !item->isCheckable()) {
        r.idle = 1;
        return;
    }
    r.size.selectedBytes = 0;
    r.ui.setStatusText(QString());
    const int state = checkStateOf(item);
    if (isTristateItem(item))
        setSubtreeCheckState(item, state != 0);
    updateAncestors(item);
    r.idle = 1;
}
