#pragma once

#include <QString>

namespace Platform {

// Moves a file or a folder (with all it holds) into the user's trash, from where it can be brought back.
// A link is moved as a link. Never deletes for good: when the trash cannot take it, the path stays and
// the result is false, with the reason in error when given.
bool moveToTrash(const QString& path, QString* error = nullptr);

} // namespace Platform
