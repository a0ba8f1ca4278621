/*
 * Opens names under a folder descriptor without following links, using openat2 with limits on how
 * the kernel resolves the path, and falling back to plain openat once that call proves unusable.
 * Also creates a chain of folders, recursing up to the nearest ancestor that exists and then
 * creating each level on the way back down.
 */
#include "PosixFs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace PosixFs {

int openBeneath(int dirFd, const std::string& name, int flags)
{
    flags |= O_NOFOLLOW | O_CLOEXEC;
#ifdef SYS_openat2
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<unsigned long long>(flags);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        int fd;
        do {
            fd = static_cast<int>(::syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how));
        } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
        // ENOSYS or EPERM marks openat2 unusable for the whole process; any other failure is
        // returned as it is, without trying openat.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return fd;
        unavailable.store(true, std::memory_order_relaxed); // an older kernel, or a filter that refuses it
    }
#endif
    int fd;
    do {
        fd = ::openat(dirFd, name.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int makePath(const std::string& path)
{
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const std::size_t slash = folder.rfind('/');
    // A slash at position 0 ends the recursion: for "/a" only "a" under the root is created, and
    // for "a/b" "a" is made first.
    if (slash != std::string::npos && slash > 0) {
        if (const int parent = makePath(folder.substr(0, slash)))
            return parent;
    }
    // EEXIST counts as success because the folder may appear between stat and mkdir.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

} // namespace PosixFs
