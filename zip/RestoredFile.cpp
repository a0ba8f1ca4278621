#include "RestoredFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>

RestoredFile::RestoredFile(int folderFd, std::string name, bool overwrite)
    : m_folderFd(folderFd)
    , m_name(std::move(name))
    , m_overwrite(overwrite)
{}

RestoredFile::~RestoredFile()
{
    discard();
}

std::string RestoredFile::temporaryName()
{
    static const unsigned pid = static_cast<unsigned>(::getpid());
    static std::atomic<unsigned> counter{0};
    char name[64];
    std::snprintf(name, sizeof name, ".kalpenor-%x-%x.tmp", pid, counter.fetch_add(1));
    return name;
}

mode_t RestoredFile::processUmask()
{
    // Read, not set: umask() would change it for every thread of the program for a moment.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
        return static_cast<mode_t>(07777); // unknown: every mode is set explicitly
    }();
    return mask;
}

RestoredFile::Outcome RestoredFile::create(std::optional<mode_t> mode)
{
    // The mode is given at creation when the umask leaves it whole, which saves a call per file; else the
    // file stays private until commit() sets it.
    mode_t createMode = 0666;
    if (mode) {
        const bool whole = (*mode & processUmask()) == 0;
        createMode = whole ? *mode : 0600;
        if (!whole)
            m_modeToSet = mode;
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (!m_overwrite) {
        m_fd = ::openat(m_folderFd, m_name.c_str(), flags, createMode);
        if (m_fd >= 0) {
            m_created = m_name;
            return Outcome::Done;
        }
        return errno == EEXIST ? Outcome::Exists : Outcome::Failed;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = temporaryName();
        m_fd = ::openat(m_folderFd, temporary.c_str(), flags, createMode);
        if (m_fd >= 0) {
            m_created = temporary;
            return Outcome::Done;
        }
        if (errno != EEXIST)
            break;
    }
    return Outcome::Failed;
}

bool RestoredFile::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

RestoredFile::Outcome RestoredFile::commit(std::optional<std::time_t> mtime)
{
    bool ok = true;
    if (m_modeToSet)
        ok = ::fchmod(m_fd, *m_modeToSet) == 0;
    if (ok && mtime) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*mtime, 0}};
        ok = ::futimens(m_fd, times) == 0;
    }
    // close() is where some file systems report a failed write.
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    if (ok && m_overwrite)
        ok = ::renameat(m_folderFd, m_created.c_str(), m_folderFd, m_name.c_str()) == 0;
    if (!ok) {
        discard();
        return Outcome::Failed;
    }
    m_created.clear();
    return Outcome::Done;
}

void RestoredFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_created.empty()) {
        ::unlinkat(m_folderFd, m_created.c_str(), 0);
        m_created.clear();
    }
}

RestoredFile::Outcome RestoredFile::placeLink(int folderFd, const std::string& name, const std::string& target,
                                              std::optional<std::time_t> mtime, bool overwrite)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {mtime.value_or(0), 0}};
    if (!overwrite) {
        if (::symlinkat(target.c_str(), folderFd, name.c_str()) != 0)
            return errno == EEXIST ? Outcome::Exists : Outcome::Failed;
        if (mtime)
            ::utimensat(folderFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return Outcome::Done;
    }
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = temporaryName();
        if (::symlinkat(target.c_str(), folderFd, temporary.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt == 15)
            return Outcome::Failed;
    }
    if (mtime)
        ::utimensat(folderFd, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return Outcome::Failed;
    }
    return Outcome::Done;
}
