#pragma once

#include "RegistryValue.h"
#include "platform/RegistryStore.h"

#include <QString>

namespace Platform {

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
    RootKey root = RootKey::None;
    QString path;
    RegistryValue value;
};

} // namespace Platform
