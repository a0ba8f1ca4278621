#include "platform/Trash.h"

#include "util/NativeName.h"

#include <gio/gio.h>

// The freedesktop.org trash through GIO: it finds the right trash folder for the file's file system and
// writes the .trashinfo that lets file managers put the file back.
namespace Platform {

bool moveToTrash(const QString& path, QString* error)
{
    GFile* file = g_file_new_for_path(NativeName::toNative(path).constData());
    GError* gerror = nullptr;
    const bool done = g_file_trash(file, nullptr, &gerror) != FALSE;
    if (!done && error)
        *error = gerror ? QString::fromUtf8(gerror->message) : QString();
    if (gerror)
        g_error_free(gerror);
    g_object_unref(file);
    return done;
}

} // namespace Platform
