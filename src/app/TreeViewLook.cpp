/*
 * Draws a tree's partial check state as a filled square inside an empty box, and shows an item's
 * whole text as a tooltip when its cell cuts the text off and the item has no tooltip of its own.
 */
#include "TreeViewLook.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

void PartialCheckStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const
{
    // Only the check indicator in the partial state is drawn here; everything else goes to the
    // base style.
    if (element != PE_IndicatorItemViewItemCheck || !(option->state & State_NoChange)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The empty box, then a square inside it.
    QStyleOptionViewItem empty;
    // Only the base option's fields are copied; NoChange becomes Off so the base draws an empty
    // box.
    empty.QStyleOption::operator=(*option);
    empty.state = (option->state & ~State_NoChange) | State_Off;
    QProxyStyle::drawPrimitive(element, &empty, painter, widget);
    const QRect box = option->rect;
    // A quarter of the box, at least 3 pixels: a 16-pixel box gives an 8 by 8 mark.
    const int inset = std::max(3, box.width() / 4);
    const QRect mark = box.adjusted(inset, inset, -inset, -inset);
    painter->save();
    painter->fillRect(mark, option->palette.color(QPalette::Text));
    painter->restore();
}

bool WholeTextTipDelegate::textIsCut(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    if (shown.text.isEmpty())
        return false;
    const int iconRoom = shown.features & QStyleOptionViewItem::HasDecoration ? shown.decorationSize.width() + 4 : 0;
    const int checkRoom = shown.features & QStyleOptionViewItem::HasCheckIndicator ? 20 : 0;
    // Estimated text room: a 100-pixel cell with a 16-pixel icon and a check box leaves 100 - 20 -
    // 20 - 8 = 52 pixels.
    const int room = option.rect.width() - iconRoom - checkRoom - 8;
    return shown.fontMetrics.horizontalAdvance(shown.text) > room;
}

bool WholeTextTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty() ||
        !textIsCut(option, index))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, option.rect);
    return true;
}
