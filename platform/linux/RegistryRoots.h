#pragma once

#include "platform/RegistryStore.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Root names and key paths, as the registry tools write them.
namespace Platform::RegistryRoots {

// The most levels a key may lie below the root of its hive, as in Windows' registry.
inline constexpr qsizetype kMaxKeyDepth = 512;

// The full name of a root ("HKEY_CURRENT_USER"); empty for RootKey::None.
QString fullName(RootKey root);

// The root of that name in any letter case: the seven full names and, when allowShort is set, HKCR, HKCU,
// HKLM, HKU and HKCC. RootKey::None for any other text.
RootKey fromName(QStringView name, bool allowShort = true);

// Splits "ROOT\sub\path" at its first backslash into the root (as fromName) and the sub-path.
RootKey splitKeyPath(QStringView keyPath, QString* subPath, bool allowShort = true);

// A key as the tools take it on their command line: a root name as fromName (short ones too), then a
// backslash and a sub-path that splitSubPath accepts, or nothing. RootKey::None for anything else, a key of
// another machine (\\machine\...) included, since this store holds the local one only.
RootKey parseToolKey(QStringView keyPath, QString* subPath);

// The key path written with its root in full ("HKEY_CURRENT_USER\Software\App" for "hkcu\Software\App"), as
// the engine and a save's descriptor hold it; nullopt when parseToolKey refuses keyPath.
std::optional<QString> fullKeyPath(QStringView keyPath);

// The key names of a sub-path: one trailing backslash is allowed, an empty name is not (nullopt).
std::optional<QStringList> splitSubPath(QStringView subPath);

// How many levels below its hive's root the key root\names lies: HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG
// are views into HKEY_LOCAL_MACHINE that add their own levels, and the first name under HKEY_USERS is a hive.
qsizetype hiveDepth(RootKey root, qsizetype names);

} // namespace Platform::RegistryRoots
