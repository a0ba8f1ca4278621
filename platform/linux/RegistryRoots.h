#pragma once

#include "platform/RegistryStore.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Root names and key paths, as the registry tools write them.
namespace Platform::RegistryRoots {

// The full name of a root ("HKEY_CURRENT_USER"); empty for RootKey::None.
QString fullName(RootKey root);

// The root of that name in any letter case: the seven full names and, when allowShort is set, HKCR, HKCU,
// HKLM, HKU and HKCC. RootKey::None for any other text.
RootKey fromName(QStringView name, bool allowShort = true);

// Splits "ROOT\sub\path" at its first backslash into the root (as fromName) and the sub-path.
RootKey splitKeyPath(QStringView keyPath, QString* subPath, bool allowShort = true);

// The key names of a sub-path: one trailing backslash is allowed, an empty name is not (nullopt).
std::optional<QStringList> splitSubPath(QStringView subPath);

} // namespace Platform::RegistryRoots
