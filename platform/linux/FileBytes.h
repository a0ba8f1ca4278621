#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform {

// The whole content of the file at path; nullopt when it cannot be read, with why in French in *reason.
std::optional<QByteArray> readWholeFile(const QString& path, QString* reason);

} // namespace Platform
