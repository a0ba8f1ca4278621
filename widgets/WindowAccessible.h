#pragma once

#include <QAccessible>

class QWidget;

// How the programs' own windows present themselves to screen readers. Qt gives a window made of a plain
// QWidget the role of a client area, which the accessibility bus shows as a "filler" that screen readers
// do not announce, and names a minimised window by its icon text, which ours leave empty. A window presented
// here is a frame (or a dialog) named by its caption, minimised or not.
namespace WindowAccessible {

// Makes window present with role (QAccessible::Window or QAccessible::Dialog); call it from the window's
// constructor, before anything asks for its accessible interface.
void present(QWidget* window, QAccessible::Role role = QAccessible::Window);

} // namespace WindowAccessible
