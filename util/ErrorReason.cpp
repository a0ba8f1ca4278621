/*
 * Turns an errno value into a short French reason. Common codes map to fixed MainMsg texts, and
 * any other code is formatted with its number and the system's own description.
 */
#include "ErrorReason.h"

#include "MainMsg.h"

#include <cerrno>
#include <cstring>

namespace Utils {

QString ErrorReason(int error)
{
    switch (error) {
    case ENOSPC:
        return MainMsg::sReasonDiskFull.toString();
    case EDQUOT:
        return MainMsg::sReasonQuota.toString();
    case EACCES:
    case EPERM:
        return MainMsg::sReasonPermission.toString();
    case ENAMETOOLONG:
        return MainMsg::sReasonNameTooLong.toString();
    case EROFS:
        return MainMsg::sReasonReadOnly.toString();
    case ENOENT:
        return MainMsg::sReasonNotFound.toString();
    case ENOTDIR:
        return MainMsg::sReasonNotAFolder.toString();
    case EISDIR:
        return MainMsg::sReasonIsAFolder.toString();
    case EEXIST:
        return MainMsg::sReasonExists.toString();
    case ENOTEMPTY:
        return MainMsg::sReasonNotEmpty.toString();
    case EBUSY:
        return MainMsg::sReasonBusy.toString();
    case EIO:
        return MainMsg::sReasonIo.toString();
    case ELOOP:
        return MainMsg::sReasonLink.toString();
    case EMFILE:
    // The per-process and system-wide limits on open files give the same reason.
    case ENFILE:
        return MainMsg::sReasonTooManyOpen.toString();
    case ENOMEM:
        return MainMsg::sReasonNoMemory.toString();
    case EXDEV:
        return MainMsg::sReasonOtherFileSystem.toString();
    case EFBIG:
        return MainMsg::sReasonFileTooLarge.toString();
    default:
        break;
    }
    char buffer[256];
    // The GNU strerror_r may return a pointer to a static text instead of filling buffer, so its
    // return value is what must be used, not buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer); // GNU variant
    // An unlisted code gives sReasonOther filled in order with the number and the system text, or
    // an empty text when none came back.
    return MainMsg::Format(MainMsg::sReasonOther, {error, QString::fromLocal8Bit(text ? text : "")});
}

} // namespace Utils
