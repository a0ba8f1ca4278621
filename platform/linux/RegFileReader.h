#pragma once

#include "RegFileChange.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace Platform {

// Why a .reg file could not be opened or read, in a few French words (not a RegistryError, so that the
// caller can tell it from the failures of what it does with each change).
struct RegFileUnreadable
{
    QString reason;
};

// Reads .reg files: REGEDIT5 ("Windows Registry Editor Version 5.00", UTF-16LE with a byte-order mark, or
// UTF-8) and REGEDIT4 (8-bit text: UTF-8 when it is valid, Latin-1 otherwise).
//
// A file is read line by line, so that memory stays bounded whatever its size: the header is checked on the
// first bytes, and a line longer than kMaxLineBytes is refused.
class RegFileReader
{
public:
    // No line that regedit or kalpenor-reg writes comes near this; a longer one is no export.
    static constexpr qsizetype kMaxLineBytes = 32 << 20;

    // Opens the file at path without waiting on it: anything but a regular file (a FIFO, a device, a folder)
    // is refused, and so is a symbolic link unless followLinks is set. Throws RegFileUnreadable.
    RegFileReader(const QString& path, bool followLinks);
    ~RegFileReader();
    RegFileReader(const RegFileReader&) = delete;
    RegFileReader& operator=(const RegFileReader&) = delete;

    // Hands every change the file asks for to found, in its order. A file that cannot be read to its end
    // throws RegistryError (BadFile) naming the file and the line at fault, or RegFileUnreadable; the changes
    // found before are then to be dropped. So does a key more than RegistryRoots::kMaxKeyDepth levels below
    // its hive's root. Without keepData, the data of values written over several lines may come incomplete:
    // for a caller that looks at keys only.
    void read(const std::function<void(const RegFileChange&)>& found, bool keepData = true);

    // The changes that bytes ask for, read as a file named fileName, in its order; throws as read() does.
    static QList<RegFileChange> parse(const QByteArray& bytes, const QString& fileName);

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace Platform
