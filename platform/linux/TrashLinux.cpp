#include "platform/Trash.h"

#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <gio/gio.h>

#include <cerrno>

// The freedesktop.org trash through GIO: it finds the right trash folder for the file's file system and
// writes the .trashinfo that lets file managers put the file back.
namespace Platform {

namespace {

// GIO's reasons are English sentences: the user reads the program's own French words instead.
QString reasonOf(const GError* gerror)
{
    if (!gerror || gerror->domain != G_IO_ERROR)
        return MainMsg::sReasonTrashRefused.toString();
    switch (gerror->code) {
    case G_IO_ERROR_NOT_SUPPORTED: // a file system without a trash ("system internal mounts", tmpfs...)
        return MainMsg::sReasonTrashNotSupported.toString();
    case G_IO_ERROR_NOT_FOUND:
        return Utils::ErrorReason(ENOENT);
    case G_IO_ERROR_PERMISSION_DENIED:
        return Utils::ErrorReason(EACCES);
    case G_IO_ERROR_NO_SPACE:
        return Utils::ErrorReason(ENOSPC);
    case G_IO_ERROR_READ_ONLY:
        return Utils::ErrorReason(EROFS);
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return Utils::ErrorReason(ENAMETOOLONG);
    case G_IO_ERROR_BUSY:
        return Utils::ErrorReason(EBUSY);
    case G_IO_ERROR_TOO_MANY_LINKS:
        return Utils::ErrorReason(ELOOP);
    default:
        return MainMsg::sReasonTrashRefused.toString();
    }
}

} // namespace

bool moveToTrash(const QString& path, QString* error)
{
    GFile* file = g_file_new_for_path(NativeName::toNative(path).constData());
    GError* gerror = nullptr;
    const bool done = g_file_trash(file, nullptr, &gerror) != FALSE;
    if (!done && error)
        *error = reasonOf(gerror);
    if (gerror)
        g_error_free(gerror);
    g_object_unref(file);
    return done;
}

} // namespace Platform
