#pragma once

#include "FileStamp.h"

#include <QtGlobal>

#include <sys/types.h>

#include <ctime>
#include <string>

// One file, link or folder found below the folder to archive, or that folder itself.
struct ScannedFile
{
    enum class Kind
    {
        Regular,
        Link,
        Folder,
    };

    // Relative to the folder, components joined by "/", raw bytes. Folders end in "/"; the folder itself is "./".
    std::string name;
    Kind kind = Kind::Regular;
    quint64 size = 0; // a link's size is its target's length
    mode_t mode = 0;  // type and permission bits, as lstat gives them
    std::time_t mtime = 0;
    std::string linkTarget;
    FileIdentity identity; // files: as listed, to find them unchanged in an earlier archive
};
