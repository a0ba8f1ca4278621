#pragma once

#include <QString>

#include <string>
#include <vector>

// What an archive's central directory says of each entry, read without decompressing anything.
namespace ArchiveListing {

struct Entry
{
    std::string name;         // raw bytes; empty for a directory record that cannot be read
    bool isFolder = false;    // a trailing "/" or a folder's mode
    bool isLink = false;      // a symbolic link's mode
    bool extractable = false; // neither encrypted nor in a method that cannot be read
};

// The archive's entries in their order, as an extraction meets them; false with reason when it does not open
// (the same check as ArchiveExtractor::canOpen).
bool read(const QString& archive, std::vector<Entry>& entries, QString* reason);

} // namespace ArchiveListing
