/*
 * Owns its items in a list and stacks the visible ones in equal rows. The size hints take the
 * largest visible item in each dimension and multiply its height by the number of visible rows.
 * setGeometry divides the contents height, less the gaps, evenly among those rows. Empty items
 * take neither room nor a row in either path.
 */
#include "EqualRowsLayout.h"

#include <QWidget>

EqualRowsLayout::EqualRowsLayout(QWidget* parent)
    : QLayout(parent)
{}

EqualRowsLayout::~EqualRowsLayout()
{
    // takeAt returns null once the list is empty, which ends the loop; the layout owns each item
    // and deletes it here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void EqualRowsLayout::addItem(QLayoutItem* item)
{
    m_items << item;
    invalidate();
}

int EqualRowsLayout::count() const
{
    return m_items.size();
}

QLayoutItem* EqualRowsLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* EqualRowsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Invalidated before the removal, so the next layout pass recomputes without the item.
    invalidate();
    return m_items.takeAt(index);
}

QSize EqualRowsLayout::stacked(QSize (QLayoutItem::*size)() const) const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = (item->*size)();
        width = qMax(width, s.width());
        height = qMax(height, s.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    // Three shown items, the tallest 20 high, with spacing 6: 3*20 + 2*6 = 72. A negative spacing
    // counts as 0.
    const int total = shown == 0 ? 0 : shown * height + (shown - 1) * qMax(0, spacing());
    return {width + m.left() + m.right(), total + m.top() + m.bottom()};
}

QSize EqualRowsLayout::sizeHint() const
{
    return stacked(&QLayoutItem::sizeHint);
}

QSize EqualRowsLayout::minimumSize() const
{
    return stacked(&QLayoutItem::minimumSize);
}

Qt::Orientations EqualRowsLayout::expandingDirections() const
{
    // The layout takes whatever room it is given, in both directions.
    return Qt::Horizontal | Qt::Vertical;
}

void EqualRowsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            shown << item;
    }
    if (shown.isEmpty())
        return;
    const QRect area = contentsRect();
    const int gap = qMax(0, spacing());
    const int gaps = (static_cast<int>(shown.size()) - 1) * gap;
    // Integer division: a contents height of 101 with three rows and gap 5 gives (101-10)/3 = 30
    // each, at offsets 0, 35 and 70, leaving one pixel below.
    const int height = qMax(0, (area.height() - gaps) / static_cast<int>(shown.size()));
    int y = area.top();
    for (QLayoutItem* item : shown) {
        item->setGeometry(QRect(area.left(), y, area.width(), height));
        y += height + gap;
    }
}
