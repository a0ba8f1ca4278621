#include "platform/BackupPrivilege.h"

#include <sys/capability.h>

#include <cerrno>
#include <memory>

// On Linux the backup privilege is CAP_DAC_READ_SEARCH: it can be raised when it is in the process's
// permitted set (a root run, or a program given the capability), and otherwise not at all.
namespace Platform {

namespace {

struct CapFree
{
    void operator()(cap_t caps) const { cap_free(caps); }
};
using Caps = std::unique_ptr<std::remove_pointer_t<cap_t>, CapFree>;

} // namespace

PrivilegeOutcome setBackupPrivilege(bool enable)
{
    Caps caps(cap_get_proc());
    if (!caps)
        return {PrivilegeResult::NoToken, errno};

    cap_value_t value;
    if (cap_from_name("cap_dac_read_search", &value) != 0)
        return {PrivilegeResult::UnknownName, errno};

    cap_flag_value_t permitted = CAP_CLEAR;
    if (cap_get_flag(caps.get(), value, CAP_PERMITTED, &permitted) != 0)
        return {PrivilegeResult::NoToken, errno};
    if (permitted != CAP_SET)
        return {PrivilegeResult::NotPermitted, 0};

    if (cap_set_flag(caps.get(), CAP_EFFECTIVE, 1, &value, enable ? CAP_SET : CAP_CLEAR) != 0
        || cap_set_proc(caps.get()) != 0)
        return {PrivilegeResult::AdjustFailed, errno};

    Caps now(cap_get_proc());
    cap_flag_value_t effective = CAP_CLEAR;
    if (!now || cap_get_flag(now.get(), value, CAP_EFFECTIVE, &effective) != 0
        || (effective == CAP_SET) != enable)
        return {PrivilegeResult::NotAssigned, 0};
    return {PrivilegeResult::Done, 0};
}

} // namespace Platform
