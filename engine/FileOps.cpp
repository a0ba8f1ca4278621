/*
 * Small POSIX helpers for the engine. makePath builds a folder one component at a time. withReason
 * and toolReason shape error text. EntryNames lists a folder reached by descriptor.
 */
#include "FileOps.h"

#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <QStringList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

bool makePath(const QString& path, QString* reason)
{
    const QByteArray native = NativeName::toNative(path);
    QByteArray partial;
    // A leading '/' gives an empty first part, so partial starts as "/". Empty parts from doubled
    // delimiters are skipped. For "/a//b" the calls are mkdir "/a" and then mkdir "/a/b".
    for (const QByteArray& part : native.split('/')) {
        partial += part;
        if (!part.isEmpty() && ::mkdir(partial.constData(), 0777) != 0 && errno != EEXIST) {
            if (reason)
                *reason = Utils::ErrorReason(errno);
            return false;
        }
        partial += '/';
    }
    struct stat st;
    // EEXIST is also returned when the name exists as a file, so the final stat checks that the
    // whole path really is a folder.
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (reason)
            *reason = Utils::ErrorReason(errno ? errno : ENOTDIR);
        return false;
    }
    return true;
}

QString withReason(const QString& text, const QString& reason)
{
    return reason.isEmpty() ? text : MainMsg::Format(MainMsg::sWithReason, {text, reason});
}

QString toolReason(const QString& errorOutput)
{
    // The whole text is trimmed first, so a trailing newline does not leave an empty last line.
    // For "x\nERREUR : accès refusé.\n" the result is "accès refusé".
    QString line = errorOutput.trimmed().split(u'\n').constLast().trimmed();
    const QString prefix = QStringLiteral("ERREUR : ");
    if (line.startsWith(prefix))
        line = line.mid(prefix.size());
    if (line.endsWith(u'.'))
        line.chop(1);
    return line;
}

QList<QByteArray> EntryNames(int dirFd, int* error)
{
    QList<QByteArray> names;
    // "." is reopened so that fdopendir owns a descriptor of its own, and closedir leaves the
    // caller's dirFd open.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        *error = errno;
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

} // namespace MainFunctions
