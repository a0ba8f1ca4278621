#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace Platform {

// The predefined root keys, with the handle values the registry gives them.
enum class RootKey : quint32
{
    None = 0,
    ClassesRoot = 0x80000000,
    CurrentUser = 0x80000001,
    LocalMachine = 0x80000002,
    Users = 0x80000003,
    PerformanceData = 0x80000004,
    CurrentConfig = 0x80000005,
    DynData = 0x80000006,
};

// Read access to the registry, as the program needs it outside the registry tool.
class RegistryStore
{
public:
    virtual ~RegistryStore() = default;

    // True when the key root\subPath exists and can be opened with the rights to read its values and
    // list its sub-keys. An empty subPath names the root itself.
    virtual bool canOpenForRead(RootKey root, const QString& subPath) = 0;

    // Why the key root\subPath cannot be read whether or not it exists: the hive that holds it is damaged or
    // cannot be read (a French sentence naming its file). Empty when that hive reads well.
    virtual QString readFailure(RootKey root, const QString& subPath) = 0;

    // The names of the key's direct sub-keys, in the registry's order; nothing when it cannot be opened.
    virtual std::optional<QStringList> subKeyNames(RootKey root, const QString& subPath) = 0;
};

// The registry of this machine and user.
RegistryStore& registryStore();

} // namespace Platform
