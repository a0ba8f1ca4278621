#pragma once

namespace Platform {

// What came of switching the backup privilege of the current process on or off.
enum class PrivilegeResult
{
    Done,          // switched as asked
    NotPermitted,  // the process may not hold the privilege at all: the normal case for a user's run
    NoToken,       // the process's rights could not be read
    UnknownName,   // the privilege is unknown to the system
    AdjustFailed,  // the change was refused; see errorCode
    NotAssigned,   // the change was accepted but did not take effect
};

struct PrivilegeOutcome
{
    PrivilegeResult result = PrivilegeResult::Done;
    int errorCode = 0;
};

// Raises or drops the right to read every file and folder whatever their permissions.
PrivilegeOutcome setBackupPrivilege(bool enable);

} // namespace Platform
