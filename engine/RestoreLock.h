#pragma once

#include <QString>

namespace MainFunctions {

// One restore or undo at a time for a user, whichever program runs it: while one changes folders and keys,
// another would take its work for changes made since. Held from take() until destroyed, or the process ends.
class RestoreLock
{
public:
    RestoreLock() = default;
    ~RestoreLock();
    RestoreLock(const RestoreLock&) = delete;
    RestoreLock& operator=(const RestoreLock&) = delete;

    // Takes the lock without waiting. False, with reason, when another run holds it or it cannot be made.
    bool take(QString* reason);

    // The lock file, in the user's state folder beside the safety copies.
    static QString path();

private:
    int m_fd = -1;
};

} // namespace MainFunctions
