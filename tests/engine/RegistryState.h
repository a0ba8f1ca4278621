#pragma once

#include "platform/linux/RegistryTransaction.h"

#include <QMap>
#include <QString>

#include <functional>

// Every key below HKEY_CURRENT_USER\sub (with itself) by its full path, "key", and every value by
// "KEY\name" ("@" for the default), with its data as data gives it.
inline QMap<QString, QString> registryState(const QString& sub,
                                            const std::function<QString(const Platform::RegistryValue&)>& data)
{
    QMap<QString, QString> out;
    Platform::RegistryTransaction registry(Platform::RegistryTransaction::Mode::Read);
    const std::function<void(const QString&, const QString&)> walk = [&](const QString& key, const QString& shown) {
        out[shown] = "key";
        for (const Platform::RegistryValue& value : registry.values(Platform::RootKey::CurrentUser, key))
            out[shown + "\\" + (value.name.isEmpty() ? "@" : value.name)] = data(value);
        for (const QString& name : registry.subKeyNames(Platform::RootKey::CurrentUser, key))
            walk(key + "\\" + name, shown + "\\" + name);
    };
    if (registry.keyExists(Platform::RootKey::CurrentUser, sub))
        walk(sub, "HKEY_CURRENT_USER\\" + sub);
    return out;
}
