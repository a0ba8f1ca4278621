#pragma once

#include <QLayout>
#include <QList>

// Stacks its items one above the other, all of the same height to the pixel, sharing whatever height it
// is given; a pixel that cannot be shared goes below the last item. Widths follow the layout's.
class EqualRowsLayout : public QLayout
{
public:
    explicit EqualRowsLayout(QWidget* parent = nullptr);
    ~EqualRowsLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Each item's height and the layout's from the items' own sizes (minimum or hint).
    QSize stacked(QSize (QLayoutItem::*size)() const) const;

    QList<QLayoutItem*> m_items;
};
