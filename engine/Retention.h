#pragma once

#include <QString>

namespace MainFunctions {

// After a save that ended without error: the saves named SaveName in DestFolder beyond the Keep newest go,
// each whole, through the deletion of the restore tab (the trash as UseRecycleBin says), each with a log
// line. The save whose descriptor is JustMade is never one of them and counts among the Keep. Keep 0 keeps
// everything; saves of other names, and other folders, are never looked at. Returns how many went.
int PruneSaves(const QString& DestFolder, const QString& SaveName, int Keep, const QString& JustMade);

// One save or prune at a time into a folder, across processes: an exclusive lock on the folder itself (or,
// while it does not exist yet, on its nearest existing parent), held as long as the object lives.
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

private:
    int m_fd = -1;
    bool m_busy = false;
};

// Takes the folder's lock, or logs that a save already runs there; nothing when it is taken.
bool LockDestination(DestinationLock& lock, const QString& folder);

} // namespace MainFunctions
