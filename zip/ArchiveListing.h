#pragma once

#include <QString>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// What an archive's central directory says of each entry, read without decompressing anything.
namespace ArchiveListing {

struct Entry
{
    std::string name;         // raw bytes; empty for a directory record that cannot be read
    bool isFolder = false;    // a trailing "/" or a folder's mode
    bool isLink = false;      // a symbolic link's mode
    bool extractable = false; // neither encrypted nor in a method that cannot be read
    // What the extraction gives the file or folder: its Unix mode without set-user and set-group bits, and its
    // modification time.
    std::optional<mode_t> mode;
    std::optional<std::time_t> mtime;
    // As the directory records them: the size of the file (a link's: the length of its target) and its CRC-32.
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// The archive's entries in their order, as an extraction meets them; false with reason when it does not open
// (the same check as ArchiveExtractor::canOpen).
bool read(const QString& archive, std::vector<Entry>& entries, QString* reason);

// The same from the central directory alone, without libzip's checks of every local header: what a browse of
// a large archive needs. Entries whose name cannot be read do not occur (the directory is refused whole).
bool readDirectory(const QString& archive, std::vector<Entry>& entries, QString* reason);

} // namespace ArchiveListing
