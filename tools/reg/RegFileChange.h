#pragma once

#include "platform/RegistryStore.h"
#include "platform/linux/RegistryValue.h"

#include <QString>

// One change that a .reg file asks for.
struct RegFileChange
{
    enum class Kind
    {
        CreateKey,   // [key]
        DeleteKey,   // [-key], with everything under it
        SetValue,    // "name"=data
        DeleteValue, // "name"=- (value.name says which)
    };

    Kind kind = Kind::CreateKey;
    Platform::RootKey root = Platform::RootKey::None;
    QString path;
    Platform::RegistryValue value;
};
