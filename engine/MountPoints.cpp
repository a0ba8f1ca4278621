/*
 * Finds what is mounted below a folder by reading the kernel's mount table for this process. Each
 * mount point's field is unescaped, checked against the folder's resolved path, and rewritten to
 * begin with the path as given. Only the highest mount of each branch is kept. The other two
 * functions work on that list: one finds the mount point that covers a path, and one finds the
 * first name under the folder on the way to each mount point.
 */
#include "MountPoints.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace MainFunctions {

namespace {

// Keeps a lone "/" as it is, so the root never turns empty; "/a//" becomes "/a".
QByteArray withoutTrailingSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Strictly below only: "/ab" is not below "/a", because the byte after the prefix must be a slash;
// every longer path is below "/".
bool isBelow(const QByteArray& path, const QByteArray& folder)
{
    return path.size() > folder.size() && path.startsWith(folder) && (folder == "/" || path.at(folder.size()) == '/');
}

// The kernel's table escapes a space, a tab, a line break and a backslash as three octal digits.
QByteArray unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool ok = false;
        // An escape needs its three digits inside the field; "a\040b" becomes "a b", while a
        // trailing backslash with fewer digits is copied as it stands.
        const int code = field[i] == '\\' && i + 3 < field.size() ? field.mid(i + 1, 3).toInt(&ok, 8) : 0;
        if (ok && code > 0 && code < 256) {
            out += char(code);
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

QByteArray mountTable()
{
    QByteArray bytes;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Stops at end of file, on a read error, or once more than 64 MiB have been read.
        if (n <= 0 || bytes.size() > (64 << 20))
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

} // namespace

QList<QByteArray> MountPointsBelow(const QByteArray& folder)
{
    const QByteArray given = withoutTrailingSlash(folder);
    // The table names real paths: the folder may be reached through a link.
    char resolved[PATH_MAX];
    // A folder that cannot be resolved yields no mount points at all.
    if (!::realpath(given.constData(), resolved))
        return {};
    const QByteArray real(resolved);
    QList<QByteArray> found;
    for (const QByteArray& line : mountTable().split('\n')) {
        // id parent major:minor root mount-point ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray point = unescaped(fields[4]);
        if (isBelow(point, real))
            found << given + point.mid(real == "/" ? 0 : real.size());
    }
    // Sorting and dropping duplicates puts a parent before the points that follow it.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // Only the highest of each branch: what is mounted below a mount point is left with it.
    QList<QByteArray> highest;
    // Each point is tested only against the last one kept.
    for (const QByteArray& point : std::as_const(found))
        if (highest.isEmpty() || !isBelow(point, highest.constLast()))
            highest << point;
    return highest;
}

QByteArray MountPointAbove(const QList<QByteArray>& mounts, const QByteArray& path)
{
    // Returns the first match in the list's order.
    for (const QByteArray& point : mounts)
        if (path == point || isBelow(path, point))
            return point;
    return {};
}

QList<QByteArray> WaysToMountPoints(const QByteArray& folder, const QList<QByteArray>& mounts)
{
    const QByteArray base = withoutTrailingSlash(folder);
    QList<QByteArray> names;
    for (const QByteArray& point : mounts) {
        if (!isBelow(point, base))
            continue;
        // The part after the base and its slash, cut at the next slash: base "/f" and point
        // "/f/a/b" give "a", listed once however many points lie under it.
        QByteArray rest = point.mid(base == "/" ? 1 : base.size() + 1);
        rest = rest.left(rest.indexOf('/') < 0 ? rest.size() : rest.indexOf('/'));
        if (!rest.isEmpty() && !names.contains(rest))
            names << rest;
    }
    return names;
}

} // namespace MainFunctions
