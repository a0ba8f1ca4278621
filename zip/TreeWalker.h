#pragma once

#include "ScannedFile.h"

#include <QString>

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

class OperationMonitor;

// Lists the files and folders below a folder on their native names, hidden ones included, after an entry
// for the folder itself; links are listed as links and never followed. Reports what it has to leave out.
// The temporary files and work folders of restores and undos are never listed: they are no one's data.
class TreeWalker
{
public:
    explicit TreeWalker(OperationMonitor& monitor);

    // Leaves out, silently, the file or folder (with all it holds) with this identity: the archive being
    // written when it lies in the folder, a folder the owner wants left out.
    void exclude(dev_t device, ino_t inode);

    // Lists "./" for root, then everything below it, each folder before what it holds and each folder's
    // names in byte order. False when root cannot be read (error() and reason() tell why) or the run was
    // cancelled.
    bool walk(const QString& root, std::vector<ScannedFile>& files);

    const QString& error() const { return m_error; }
    const QString& reason() const { return m_reason; }

private:
    void walkFolder(int folderFd, const std::string& prefix, std::vector<ScannedFile>& files);
    bool excluded(const struct stat& st) const;

    OperationMonitor& m_monitor;
    QString m_error;
    QString m_reason;
    std::vector<std::pair<dev_t, ino_t>> m_excluded;
    unsigned m_sinceBreath = 0;
    uid_t m_euid = ::geteuid();
};
