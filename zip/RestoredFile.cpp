/*
 * Restores a file by creating a uniquely named temporary beside its target with O_EXCL; write()
 * fills it, and commit() sets its mode and time, closes it and renames it into place. discard(),
 * which the destructor also runs, removes the temporary. Temporary names carry the writer's
 * process id in hex, so removeLeftovers() deletes only those whose process is gone. Moves without
 * overwrite use renameat2 with RENAME_NOREPLACE, falling back to a hard link followed by an
 * unlink.
 */
#include "RestoredFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace {

constexpr std::string_view kTemporaryPrefix = ".kalpenor-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// Another name is tried only after EEXIST, at most this many times.
constexpr int kNameAttempts = 16;

// Parses up to maxDigits lowercase hexadecimal digits at the front of text.
bool takeHex(std::string_view& text, std::size_t maxDigits, unsigned long long& value)
{
    std::size_t n = 0;
    value = 0;
    while (n < text.size() && n < maxDigits) {
        const char c = text[n];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        // Each digit shifts in one nibble, so "1a2b" gives 0x1a2b; with 8 digits the value stays
        // within 32 bits.
        value = value << 4 | static_cast<unsigned>(digit);
        ++n;
    }
    text.remove_prefix(n);
    // Fails when no digit was read; text is left starting at the first character that is not a
    // digit.
    return n > 0;
}

std::atomic<bool> avoidExclusiveRename{false};

bool processIsRunning(pid_t pid)
{
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

RestoredFile::RestoredFile(int folderFd, std::string name, bool overwrite)
    : m_folderFd(folderFd)
    , m_name(std::move(name))
    , m_overwrite(overwrite)
{}

RestoredFile::~RestoredFile()
{
    // A file destroyed before commit leaves no temporary behind.
    discard();
}

std::string RestoredFile::temporaryName()
{
    // The process id in the name tells a later restore whether the file is still being written.
    static std::atomic<unsigned> counter{0};
    char name[64];
    // For pid 0x1f4 and counter 3 this gives ".kalpenor-1f4-3.tmp"; all threads share the counter.
    std::snprintf(name, sizeof name, ".kalpenor-%x-%x.tmp", static_cast<unsigned>(::getpid()), counter.fetch_add(1));
    return name;
}

bool RestoredFile::isTemporaryName(std::string_view name, pid_t* owner)
{
    // Only prefix, 1 to 8 hex digits, '-', 1 to 8 hex digits and suffix pass; uppercase digits or
    // extra characters fail.
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix)
        return false;
    name.remove_prefix(kTemporaryPrefix.size());
    unsigned long long pid = 0, serial = 0;
    if (!takeHex(name, 8, pid) || name.empty() || name.front() != '-')
        return false;
    name.remove_prefix(1);
    // A process id is positive: kill() would take anything else for a group or for every process.
    if (!takeHex(name, 8, serial) || name != kTemporarySuffix || pid == 0 || pid > 0x7fffffff)
        return false;
    if (owner)
        *owner = static_cast<pid_t>(pid);
    return true;
}

void RestoredFile::removeLeftovers(int folderFd)
{
    // fdopendir takes the descriptor it is given; the caller keeps its own.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    // If either step fails nothing is removed; the duplicate descriptor is closed here because
    // fdopendir did not take it.
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        pid_t owner = 0;
        // Folders, other names, this process's files and those of living processes are kept;
        // unlinkat failures are ignored.
        if (entry->d_type == DT_DIR || !isTemporaryName(entry->d_name, &owner) || owner == self ||
            processIsRunning(owner))
            continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

mode_t RestoredFile::processUmask()
{
    // Read, not set: umask() would change it for every thread of the program for a moment.
    static const mode_t mask = [] {
        // Parses the octal number after "Umask:", e.g. "Umask:\t0022" gives 022; done once per
        // process.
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
        // With umask 022, mode 0644 is whole, while 0666 is not, so that file is created as 0600
        // and commit() sets 0666.
        const bool whole = (*mode & processUmask()) == 0;
        createMode = whole ? *mode : 0600;
        if (!whole)
            m_modeToSet = mode;
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = temporaryName();
        // O_EXCL with O_NOFOLLOW refuses any existing name or link there.
        m_fd = ::openat(m_folderFd, temporary.c_str(), flags, createMode);
        if (m_fd >= 0) {
            m_created = temporary;
            return Outcome::Done;
        }
        if (errno != EEXIST)
            break;
    }
    // After every attempt hits EEXIST this is EEXIST; otherwise it is the first other failure.
    m_error = errno;
    return Outcome::Failed;
}

bool RestoredFile::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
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
    // Only when create() could not give the mode at creation.
    if (m_modeToSet && ::fchmod(m_fd, *m_modeToSet) != 0) {
        m_error = errno;
        ok = false;
    }
    if (ok && mtime) {
        // The access time is kept, and the modification time is set to whole seconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {*mtime, 0}};
        if (::futimens(m_fd, times) != 0) {
            m_error = errno;
            ok = false;
        }
    }
    // close() is where some file systems report a failed write.
    if (::close(m_fd) != 0 && ok) {
        m_error = errno;
        ok = false;
    }
    // The descriptor is gone even when close failed, so discard() must not close it again.
    m_fd = -1;
    const Outcome placed = ok ? moveIntoPlace(m_folderFd, m_created, m_name, m_overwrite, m_error) : Outcome::Failed;
    if (placed == Outcome::Done)
        m_created.clear();
    else
        discard();
    return placed;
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

RestoredFile::Outcome RestoredFile::moveIntoPlace(int folderFd, const std::string& from, const std::string& to,
                                                  bool overwrite, int& error)
{
    if (overwrite) {
        if (::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0)
            return Outcome::Done;
        error = errno;
        return Outcome::Failed;
    }
    if (!avoidExclusiveRename.load(std::memory_order_relaxed)) {
        if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0)
            return Outcome::Done;
        // Only EINVAL or ENOSYS, which mean no exclusive rename is available here, fall through to
        // the link.
        if (errno == EEXIST)
            return Outcome::Exists;
        if (errno != EINVAL && errno != ENOSYS) {
            error = errno;
            return Outcome::Failed;
        }
    }
    // A file system without an exclusive rename: a new link fails as well when the name is taken.
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) {
        if (errno == EEXIST)
            return Outcome::Exists;
        error = errno;
        return Outcome::Failed;
    }
    ::unlinkat(folderFd, from.c_str(), 0);
    // The file already stands at its name, so the result does not depend on the unlink.
    return Outcome::Done;
}

void RestoredFile::avoidExclusiveRenameForTest(bool avoid)
{
    avoidExclusiveRename.store(avoid);
}

RestoredFile::Outcome RestoredFile::placeLink(int folderFd, const std::string& name, const std::string& target,
                                              std::optional<std::time_t> mtime, bool overwrite, int* error)
{
    int failure = 0;
    std::string temporary;
    // symlinkat is retried only after EEXIST, up to kNameAttempts times.
    for (int attempt = 0;; ++attempt) {
        temporary = temporaryName();
        if (::symlinkat(target.c_str(), folderFd, temporary.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt + 1 == kNameAttempts) {
            if (error)
                *error = errno;
            return Outcome::Failed;
        }
    }
    // AT_SYMLINK_NOFOLLOW sets the link's own time; a failure is not reported.
    if (mtime) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*mtime, 0}};
        ::utimensat(folderFd, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    const Outcome placed = moveIntoPlace(folderFd, temporary, name, overwrite, failure);
    if (placed != Outcome::Done)
        ::unlinkat(folderFd, temporary.c_str(), 0);
    // failure stays 0 unless the move failed.
    if (error)
        *error = failure;
    return placed;
}
