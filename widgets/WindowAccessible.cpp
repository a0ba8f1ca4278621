#include "WindowAccessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

// The role a presented window takes, on the window.
constexpr char kRoleProperty[] = "kalpenorAccessibleRole";

class WindowAccessibleWidget : public QAccessibleWidget
{
public:
    WindowAccessibleWidget(QWidget* window, QAccessible::Role role)
        : QAccessibleWidget(window, role)
    {}

    QString text(QAccessible::Text t) const override
    {
        // Qt names a minimised window by its icon text, which these windows leave empty.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class of the object's ancestry, most derived first: answering for the object's own
    // class keeps Qt's interfaces for the base classes (QWidget, QDialog) from being made.
    if (!widget || !widget->isWindow() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new WindowAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void WindowAccessible::present(QWidget* window, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(installed);
    window->setProperty(kRoleProperty, static_cast<int>(role));
}
