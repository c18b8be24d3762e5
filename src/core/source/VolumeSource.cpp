#include "source/VolumeSource.h"

#include "tree/TreeModel.h"

#include <QVariant>

namespace {

// The volume row's data role that holds its source.
constexpr int kSourceRole = Qt::UserRole + 22;

Node volumeRowOf(Node item)
{
    while (item && item->parent())
        item = item->parent();
    return item ? Node(item.model(), item.id(), colName) : Node();
}

} // namespace

SourceRef sourceOf(Node item)
{
    const Node top = volumeRowOf(item);
    return top ? top->data(kSourceRole).value<SourceRef>() : SourceRef();
}

void setSourceOf(Node top, const SourceRef &source)
{
    top = volumeRowOf(top);
    if (top)
        top->setData(QVariant::fromValue(source), kSourceRole);
}

SourceRef selectSourceOf(Recovery &r, Node item)
{
    SourceRef source = sourceOf(item);
    if (source)
        source->select(r);
    return source;
}

bool isSourceKind(Node item, SourceKind kind)
{
    const SourceRef source = sourceOf(item);
    return source && source->kind() == kind;
}
