#pragma once

#include "ScannedFile.h"

#include <QString>

#include <sys/types.h>

#include <string>
#include <vector>

class OperationMonitor;

// Lists the files below a folder on their native names, hidden ones included; links are listed as links
// and never followed. Folders are not listed themselves. Reports what it has to leave out.
class TreeWalker
{
public:
    explicit TreeWalker(OperationMonitor& monitor);

    // Leaves out the file with this identity (the archive being written, when it lies in the folder).
    void exclude(dev_t device, ino_t inode);

    // Lists every file below root, each folder's names in byte order. False when root cannot be read
    // (error() tells why) or the run was cancelled.
    bool walk(const QString& root, std::vector<ScannedFile>& files);

    const QString& error() const { return m_error; }

private:
    void walkFolder(int folderFd, const std::string& prefix, std::vector<ScannedFile>& files);

    OperationMonitor& m_monitor;
    QString m_error;
    dev_t m_excludedDevice = 0;
    ino_t m_excludedInode = 0;
    bool m_hasExcluded = false;
    unsigned m_sinceBreath = 0;
};
