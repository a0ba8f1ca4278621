#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What a folder holds, for tests that must see whether anything changed. Names are raw bytes: Qt's file classes
// would name another file for bytes that are not UTF-8.
namespace FolderState {

// A file's bytes, read by its raw name; empty when it cannot be read.
inline QByteArray readNative(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    QByteArray out;
    char buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, qsizetype(n));
    if (fd >= 0)
        ::close(fd);
    return out;
}

// Each entry below folder + relative by its path from folder ("/a/b"): a file's bytes, "-> target" for a link,
// "folder" for a folder. With exact, each begins with the entry's mode (octal) and its modification time to the
// nanosecond, what an undo must give back exactly.
inline void collect(const QByteArray& folder, const QByteArray& relative, bool exact, QMap<QByteArray, QByteArray>& out)
{
    DIR* dir = ::opendir((folder + relative).constData());
    if (!dir)
        return;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (QByteArray(entry->d_name) != "." && QByteArray(entry->d_name) != "..")
            names << entry->d_name;
    ::closedir(dir);
    for (const QByteArray& name : names) {
        const QByteArray path = relative + "/" + name;
        const QByteArray full = folder + path;
        struct stat st;
        ::lstat(full.constData(), &st);
        QByteArray state;
        if (exact)
            state = QByteArray::number(st.st_mode, 8) + " " + QByteArray::number(qint64(st.st_mtim.tv_sec)) + "." +
                    QByteArray::number(qint64(st.st_mtim.tv_nsec)) + " ";
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(full.constData(), target, sizeof target);
            state += "-> " + QByteArray(target, int(std::max<ssize_t>(n, 0)));
        } else if (S_ISDIR(st.st_mode)) {
            state += "folder";
        } else if (S_ISREG(st.st_mode)) {
            state += readNative(full);
        }
        out[path] = state;
        if (S_ISDIR(st.st_mode))
            collect(folder, path, exact, out);
    }
}

inline QMap<QByteArray, QByteArray> of(const QByteArray& folder, bool exact = false)
{
    QMap<QByteArray, QByteArray> out;
    collect(folder, QByteArray(), exact, out);
    return out;
}

} // namespace FolderState
