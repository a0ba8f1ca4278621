/*
 * Locates the registry folder, checks whether a folder holds a registry, and checks whether a Wine
 * server is serving one. A folder chosen through useRegistry wins; otherwise the environment or
 * the user's data home decides. The choice lives in g_chosen behind g_mutex, so threads may switch
 * folders while others read. wineServerRunning scans /proc for a wineserver process whose working
 * folder is the prefix or the server folder derived from the prefix's device and inode.
 */
#include "platform/RegistryLocation.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

// Guards g_chosen only; the environment lookups in ownRegistryFolder run outside it.
std::mutex g_mutex;
QString g_chosen; // empty: the own store

// stat follows symbolic links, so a link to a regular file counts as a hive, while a folder or a
// missing file does not.
bool isHiveFile(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first bytes of a small file of /proc (a process's name), without its line end.
QByteArray readProcFile(const QByteArray& path)
{
    // Reads once, up to 64 bytes, which covers a comm name; any open or read failure yields an
    // empty text, which matches no process name.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[64];
    ssize_t n;
    do
        n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    QByteArray text(buffer, n > 0 ? qsizetype(n) : 0);
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

} // namespace

// The environment variable wins even over XDG_DATA_HOME. With neither set and a home of /home/u,
// the result is /home/u/.local/share followed by the application's registry folder.
QString ownRegistryFolder()
{
    const QString chosen = qEnvironmentVariable("KALPENOR_REGISTRY");
    if (!chosen.isEmpty())
        return chosen;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Kalpenor/registry");
}

// The lock is released before the fallback, so only g_chosen is read under it.
QString registryFolder()
{
    {
        const std::lock_guard<std::mutex> guard(g_mutex);
        if (!g_chosen.isEmpty())
            return g_chosen;
    }
    return ownRegistryFolder();
}

// Returns the previous choice so a caller can put it back; an empty folder returns to the own
// store.
QString useRegistry(const QString& folder)
{
    const std::lock_guard<std::mutex> guard(g_mutex);
    return std::exchange(g_chosen, folder);
}

// All three hive files must be present; a folder with only some of them is not a registry.
bool holdsRegistry(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray base = QFile::encodeName(folder) + '/';
    return isHiveFile(base + "system.reg") && isHiveFile(base + "user.reg") && isHiveFile(base + "userdef.reg");
}

// A prefix whose device is 0x803 and inode 0x1a2b gives the suffix "/server-803-1a2b". Matching on
// the end of the path finds that folder under whatever parent holds it.
bool wineServerRunning(const QString& folder)
{
    struct stat prefix;
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &prefix) != 0)
        return false;
    // The server's folder, wherever it lies (Debian puts it under a random folder of /tmp).
    const QByteArray serverFolder = "/server-" + QByteArray::number(quint64(prefix.st_dev), 16) + '-' +
                                    QByteArray::number(quint64(prefix.st_ino), 16);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool running = false;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        // Only entries that begin with a digit from 1 to 9 are process ids; ".", "..", "self" and
        // the other names are skipped.
        if (name[0] < '1' || name[0] > '9')
            continue;
        const QByteArray process = QByteArray("/proc/") + name;
        if (!readProcFile(process + "/comm").startsWith("wineserver"))
            continue;
        char target[PATH_MAX];
        // One byte of the buffer is kept free; the link text is taken by its length, since
        // readlink adds no terminator.
        const ssize_t size = ::readlink((process + "/cwd").constData(), target, sizeof target - 1);
        if (size <= 0)
            continue; // gone, or another user's
        if (QByteArray(target, qsizetype(size)).endsWith(serverFolder)) {
            running = true;
            break;
        }
        // A server that is starting works in the prefix folder itself before it moves to its own.
        struct stat cwd;
        // Comparing device and inode rather than path text also matches when the prefix was
        // reached through a symbolic link.
        if (::stat((process + "/cwd").constData(), &cwd) == 0 && cwd.st_dev == prefix.st_dev &&
            cwd.st_ino == prefix.st_ino) {
            running = true;
            break;
        }
    }
    ::closedir(proc);
    return running;
}

} // namespace Platform
