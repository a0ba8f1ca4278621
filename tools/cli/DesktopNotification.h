#pragma once

#include <QString>

// Shows title and body as a desktop notification through the freedesktop notification service on the
// session bus; false when no such service answers (no session, no desktop).
bool notifyDesktop(const QString& title, const QString& body);
