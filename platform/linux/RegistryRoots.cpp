/*
 * Maps root keys to the names the registry tools use, and parses and measures key paths. One table
 * gives each root its full name and, for five of them, a short name; every lookup walks it
 * case-insensitively. parseToolKey builds on splitKeyPath and then splitSubPath, and fullKeyPath
 * builds on parseToolKey. hiveDepth adds the same view levels that RegistryTransaction::locate
 * puts in front of ClassesRoot and CurrentConfig paths.
 */
#include "RegistryRoots.h"

namespace Platform::RegistryRoots {

namespace {

// One table row: a root, its full name, and its short name, which is empty when the root has none.
struct RootName
{
    RootKey root;
    QStringView fullName;
    QStringView shortName;
};

// PerformanceData and DynData have no short name, so fromName accepts only their full names, even
// with allowShort set.
constexpr RootName kRoots[] = {
    {RootKey::ClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {RootKey::CurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {RootKey::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {RootKey::Users, u"HKEY_USERS", u"HKU"},
    {RootKey::PerformanceData, u"HKEY_PERFORMANCE_DATA", {}},
    {RootKey::CurrentConfig, u"HKEY_CURRENT_CONFIG", u"HKCC"},
    {RootKey::DynData, u"HKEY_DYN_DATA", {}},
};

} // namespace

// RootKey::None has no row, so it falls through to the empty result.
QString fullName(RootKey root)
{
    for (const RootName& entry : kRoots) {
        if (entry.root == root)
            return entry.fullName.toString();
    }
    return {};
}

// Each row is tried by its full name first. The short names match no full name, so the order of
// the checks never changes the answer.
RootKey fromName(QStringView name, bool allowShort)
{
    for (const RootName& entry : kRoots) {
        if (name.compare(entry.fullName, Qt::CaseInsensitive) == 0)
            return entry.root;
        if (allowShort && !entry.shortName.isEmpty() && name.compare(entry.shortName, Qt::CaseInsensitive) == 0)
            return entry.root;
    }
    return RootKey::None;
}

// "HKCU\Software\App" gives CurrentUser and "Software\App". "HKLM" gives LocalMachine and a null
// sub-path. "HKCU\" gives an empty sub-path. Only the first backslash splits.
RootKey splitKeyPath(QStringView keyPath, QString* subPath, bool allowShort)
{
    const qsizetype slash = keyPath.indexOf(u'\\');
    if (subPath)
        *subPath = slash < 0 ? QString() : keyPath.mid(slash + 1).toString();
    return fromName(slash < 0 ? keyPath : keyPath.left(slash), allowShort);
}

// A path starting with two backslashes names another machine and is refused before any split. An
// empty sub-path passes splitSubPath as an empty list, so a bare root is accepted. A trailing
// backslash stays in *subPath.
RootKey parseToolKey(QStringView keyPath, QString* subPath)
{
    QString path;
    RootKey root = RootKey::None;
    if (!keyPath.startsWith(u"\\\\"))
        root = splitKeyPath(keyPath, &path, true);
    if (root == RootKey::None || !splitSubPath(path))
        return RootKey::None;
    if (subPath)
        *subPath = path;
    return root;
}

// "HKLM" alone gives "HKEY_LOCAL_MACHINE\": the backslash is added even when the sub-path is
// empty.
std::optional<QString> fullKeyPath(QStringView keyPath)
{
    QString path;
    const RootKey root = parseToolKey(keyPath, &path);
    if (root == RootKey::None)
        return std::nullopt;
    return fullName(root) + u'\\' + path;
}

// "a\b\" gives [a, b] and "\" gives an empty list. "a\\b" and "\a" give nullopt, because an empty
// name appears between or before the backslashes.
std::optional<QStringList> splitSubPath(QStringView subPath)
{
    if (subPath.endsWith(u'\\'))
        subPath.chop(1);
    if (subPath.isEmpty())
        return QStringList();
    QStringList names;
    for (QStringView name : subPath.split(u'\\')) {
        if (name.isEmpty())
            return std::nullopt;
        names << name.toString();
    }
    return names;
}

// HKCR with 3 names lies 5 levels deep in the machine hive. HKU\.DEFAULT\Software, with 2 names,
// is 1 level deep in its own hive, and HKU alone is 0.
qsizetype hiveDepth(RootKey root, qsizetype names)
{
    switch (root) {
    case RootKey::ClassesRoot:
        return names + 2; // Software\Classes
    case RootKey::CurrentConfig:
        return names + 4; // System\CurrentControlSet\Hardware Profiles\Current
    case RootKey::Users:
        return names > 0 ? names - 1 : 0;
    default:
        return names;
    }
}

} // namespace Platform::RegistryRoots
