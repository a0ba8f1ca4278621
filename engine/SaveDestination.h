#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace MainFunctions {

// The destination folder of a running save. The save holds a shared lock on the folder for its whole run,
// so that a save that finds itself alone there can tell the leftovers of a killed save (temporary files,
// unfinished archives) from the files of a save still running, and remove them. The base name of a save is
// reserved by creating its descriptor's name exclusively, holding a placeholder that no list shows, so two
// saves never take the same name.
class SaveDestination
{
public:
    // Opens and locks the folder (which must exist). Leftovers of killed saves are removed when no other
    // save runs there; removed() names them.
    explicit SaveDestination(const QString& folder);
    // Removes the placeholder unless a descriptor replaced it, then unlocks.
    ~SaveDestination();
    SaveDestination(const SaveDestination&) = delete;
    SaveDestination& operator=(const SaveDestination&) = delete;

    // The files removed as leftovers when the folder was opened.
    const QStringList& removed() const { return m_removed; }

    // Reserves the base name of saveName at the first second from now on whose descriptor name is free.
    // Empty, with reason, when the placeholder cannot be created.
    QString reserveBaseName(const QString& saveName, const QDateTime& now, QString* reason);

    // The reserved name now holds the written descriptor: it stays.
    void keepDescriptor() { m_placeholder.clear(); }

    // True for a file that a save writes in its folder and that only a killed save leaves behind: a
    // temporary file beside an archive, export or descriptor ("NAME-STAMP0.zip.Xy12Zw").
    static bool isTemporaryName(const QString& fileName);

    // The content of a placeholder descriptor.
    static const QByteArray& placeholderContent();

private:
    void removeLeftovers();

    QString m_folder;
    int m_fd = -1;
    QString m_placeholder;
    QStringList m_removed;
};

// One save or prune at a time into a folder, across processes: an exclusive lock on the folder itself (or,
// while it does not exist yet, on its nearest existing parent), held as long as the object lives. It is the
// lock a SaveDestination takes: a save of this process into the folder held knows itself alone there.
class DestinationLock
{
public:
    explicit DestinationLock(const QString& folder);
    ~DestinationLock();
    DestinationLock(const DestinationLock&) = delete;
    DestinationLock& operator=(const DestinationLock&) = delete;

    // False only when another save holds the folder; a folder that cannot be opened is no reason to refuse:
    // the save then says what is wrong with it.
    bool acquired() const { return !m_busy; }
    // Once the save has made the folder that did not exist when the lock was taken on its parent, the lock
    // is taken on the folder itself as well, so that what follows the save (the pruning) is alone there too.
    // False when another save took the new folder meanwhile.
    bool holdFolder();

private:
    void hold(int fd);

    QString m_folder;
    int m_parentFd = -1; // the parent held while the folder did not exist
    int m_fd = -1;
    QByteArray m_identity; // the folder held: device and inode
    bool m_busy = false;
};

// Takes the folder's lock, or logs that a save already runs there; nothing when it is taken.
bool LockDestination(DestinationLock& lock, const QString& folder);

} // namespace MainFunctions
