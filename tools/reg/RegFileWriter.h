#pragma once

#include "platform/RegistryStore.h"
#include "platform/linux/RegistryTransaction.h"
#include "platform/linux/RegistryValue.h"

#include <QByteArray>
#include <QString>

// Key export files in the REGEDIT5 format, as regedit writes them, so that they can go to and from Windows.
class RegFileWriter
{
public:
    // The file of the key and every key under it, parents first and sub-keys sorted: UTF-16LE with a
    // byte-order mark, CRLF line ends. Throws RegistryError when the key is missing, RegToolError for a key
    // name that a .reg line cannot hold.
    static QByteArray exportKey(Platform::RegistryTransaction& registry, Platform::RootKey root,
                                const QString& subPath);

    // One value's line without its final line end; long hex data is wrapped as regedit wraps it.
    static QString valueText(const Platform::RegistryValue& value);
};
