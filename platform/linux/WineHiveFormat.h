#pragma once

#include "RegistryKey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace Platform {

// The text hive files of Wine's registry ("WINE REGISTRY Version 2"), read and written as Wine does.
class WineHiveFormat
{
public:
    // The tree of a whole hive file, its root keeping the text and each key where its own lines stand. A file
    // that cannot be read to its end throws RegistryError (CorruptHive) naming fileName and the line at fault:
    // a hive is never taken half read.
    static std::unique_ptr<RegistryKey> parse(const QByteArray& bytes, const QString& fileName);

    // The file text of root and everything under it. A tree read from a file gives that file back with only
    // the lines of changed, added and removed keys changed: its header and every other line stay as read.
    // Otherwise relativeTo is the hive's place in Wine's tree ("\\\\Machine", as it stands in the file).
    static QByteArray serialize(const RegistryKey& root, QByteArrayView relativeTo);

    // A FILETIME for a time given in seconds since 1970, and back (before 1970 gives 0).
    static quint64 fileTimeFromUnix(quint64 seconds);
    static quint64 unixFromFileTime(quint64 fileTime);
};

} // namespace Platform
