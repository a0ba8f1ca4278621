#pragma once

#include "RegFileChange.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Platform {

// Reads .reg files: REGEDIT5 ("Windows Registry Editor Version 5.00", UTF-16LE with a byte-order mark, or
// UTF-8) and REGEDIT4 (8-bit text: UTF-8 when it is valid, Latin-1 otherwise).
class RegFileReader
{
public:
    // The changes the file asks for, in its order. A file that cannot be read to its end throws RegistryError
    // (BadFile) naming fileName and the line at fault, so that nothing at all is changed. So does a key more
    // than RegistryRoots::kMaxKeyDepth levels below its hive's root.
    static QList<RegFileChange> parse(const QByteArray& bytes, const QString& fileName);
};

} // namespace Platform
