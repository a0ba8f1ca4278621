#pragma once

#include <QString>

namespace Platform {

// Reads a whole .reg file and checks that every key it names lies at or below keyPath. Returns an empty text
// when it does, else why not, in French.
//
// The file is read as kalpenor-reg's IMPORT reads it (REGEDIT5 or REGEDIT4); the keys are those it sets
// ([key]) and those it deletes ([-key]). A key lies at or below keyPath ("HKEY_CURRENT_USER\Software\App")
// when its root is the same one (HKCU names HKEY_CURRENT_USER) and its names begin with keyPath's, compared
// name by name as the registry compares them: "Software\AppOther" is not below "Software\App". A file that
// cannot be read, is damaged or names a key too deep for the registry gives its reason, and so does a
// keyPath that names no key.
QString checkRegistryFile(const QString& filePath, const QString& keyPath);

} // namespace Platform
