#include "TreeWalker.h"

#include "EntryName.h"
#include "OperationMonitor.h"
#include "PosixFs.h"
#include "UniqueFd.h"

#include "util/MainMsg.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

TreeWalker::TreeWalker(OperationMonitor& monitor)
    : m_monitor(monitor)
{}

void TreeWalker::exclude(dev_t device, ino_t inode)
{
    m_excludedDevice = device;
    m_excludedInode = inode;
    m_hasExcluded = true;
}

bool TreeWalker::walk(const QString& root, std::vector<ScannedFile>& files)
{
    const QByteArray path = QFile::encodeName(root);
    // The folder itself may be reached through a link: only what lies below it is never followed.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        m_error =
            MainMsg::Format(MainMsg::sZipCannotReadFolder, {root, QString::fromStdString(PosixFs::errorText(errno))});
        return false;
    }
    walkFolder(fd.get(), std::string(), files);
    return !m_monitor.cancelled();
}

void TreeWalker::walkFolder(int folderFd, const std::string& prefix, std::vector<ScannedFile>& files)
{
    std::vector<std::string> names;
    {
        // fdopendir takes the descriptor it is given; the caller keeps its own.
        const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            m_monitor.skipped(prefix, SkipReason::Unreadable);
            return;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        const bool complete = errno == 0;
        ::closedir(dir);
        if (!complete)
            m_monitor.skipped(prefix, SkipReason::Unreadable);
    }
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        if (++m_sinceBreath >= 64) {
            m_sinceBreath = 0;
            m_monitor.breathe();
            if (m_monitor.cancelled())
                return;
        }
        const std::string relative = prefix.empty() ? name : prefix + '/' + name;
        struct stat st;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            m_monitor.skipped(relative, errno == ENOENT ? SkipReason::Vanished : SkipReason::Unreadable);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) {
                m_monitor.skipped(relative, errno == ENOENT ? SkipReason::Vanished : SkipReason::Unreadable);
                continue;
            }
            walkFolder(sub.get(), relative, files);
            if (m_monitor.cancelled())
                return;
            continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            m_monitor.skipped(relative, SkipReason::SpecialFile);
            continue;
        }
        if (m_hasExcluded && st.st_dev == m_excludedDevice && st.st_ino == m_excludedInode)
            continue;
        if (!EntryName::isRestorable(relative)) {
            m_monitor.skipped(relative, SkipReason::BadName);
            continue;
        }

        ScannedFile file;
        file.mode = st.st_mode;
        file.mtime = st.st_mtim.tv_sec;
        if (S_ISLNK(st.st_mode)) {
            std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
            ssize_t n;
            for (;;) {
                n = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
                if (n < 0 || static_cast<std::size_t>(n) < target.size())
                    break;
                target.resize(target.size() * 2); // the link changed since lstat
            }
            if (n < 0) {
                m_monitor.skipped(relative, errno == ENOENT ? SkipReason::Vanished : SkipReason::Unreadable);
                continue;
            }
            target.resize(static_cast<std::size_t>(n));
            file.kind = ScannedFile::Kind::Link;
            file.size = target.size();
            file.linkTarget = std::move(target);
        } else {
            // Unreadable files are left out now, before the archive is laid out: later, leaving one out
            // costs a new pass over the archive.
            if (::faccessat(folderFd, name.c_str(), R_OK, AT_EACCESS) != 0) {
                m_monitor.skipped(relative, errno == ENOENT ? SkipReason::Vanished : SkipReason::Unreadable);
                continue;
            }
            file.kind = ScannedFile::Kind::Regular;
            file.size = static_cast<quint64>(st.st_size);
        }
        file.name = relative;
        files.push_back(std::move(file));
    }
}
