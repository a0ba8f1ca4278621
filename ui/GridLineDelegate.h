#pragma once

#include <QStyledItemDelegate>

// Draws each cell as usual, then a thin line on its right and bottom edges: the grid of a report list.
class GridLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
