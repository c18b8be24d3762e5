#pragma once
// How the tree of found items looks beyond its model: a partly ticked folder's box differs from
// a ticked one's, and a cell whose text is cut shows the whole text as its tool tip.
#include <QProxyStyle>
#include <QStyledItemDelegate>

// Draws the partial state of an item's check box as a filled square (the window's style sheet
// makes the base style draw it like a tick).
class PartialCheckStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

// Tool tip of a cell: the model's own, else the cell's whole text when the column cuts it.
class WholeTextTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // Whether `index`'s text does not fit in `width` pixels of the cell (icon and margins counted).
    bool textIsCut(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
