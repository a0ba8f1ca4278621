#pragma once

#include "util/Errors.h"

namespace Platform {

// What went wrong in a registry operation; the registry tool turns it into its own message.
enum class RegistryErrorKind
{
    NotFound,     // the key or value does not exist, or the root opens no key
    AccessDenied, // the key cannot be written or deleted (a root, HKEY_USERS itself, HKEY_PERFORMANCE_DATA)
    InvalidName,  // an empty key name in a path, or no root
    TooDeep,      // a key more levels below its hive's root than the registry allows
    CorruptHive,  // a hive file cannot be read as a registry file; message names the file and line
    Io,           // a file or the lock could not be read, written or created; message says which and why
    BadFile,      // a .reg file cannot be read as one; message names the file and line
    Busy,         // a Wine server runs on the registry and would undo what is written; message names the folder
};

// A failed registry operation. message() is a French sentence for the user, without "ERREUR : ".
class RegistryError : public KalpenorError
{
public:
    RegistryError(RegistryErrorKind kind, const QString& message)
        : KalpenorError(message)
        , m_kind(kind)
    {}
    RegistryErrorKind kind() const { return m_kind; }

private:
    RegistryErrorKind m_kind;
};

} // namespace Platform
