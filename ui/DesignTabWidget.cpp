/*
 * Installs a tab bar whose tabs are never smaller than 110 x 30 pixels.
 */
#include "DesignTabWidget.h"

#include <QTabBar>

namespace {

class DesignTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    // Each dimension is raised on its own: a 90 x 40 hint becomes 110 x 40.
    QSize tabSizeHint(int index) const override { return QTabBar::tabSizeHint(index).expandedTo(QSize(110, 30)); }
};

} // namespace

DesignTabWidget::DesignTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setTabBar(new DesignTabBar(this));
}
