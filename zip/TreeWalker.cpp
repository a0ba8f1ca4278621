/*
 * Lists a folder tree for archiving: walk opens the root, records it as "./" and hands its
 * descriptor to walkFolder, which reads each folder's names, sorts them and examines every one
 * relative to the open folder's descriptor, never following links. Folders are listed before their
 * contents and entered through descriptors opened with O_NOFOLLOW; links get their target, regular
 * files their size and identity. Whatever is left out for a cause goes to the monitor's skipped,
 * with an errno when there is one, and the monitor is polled for cancellation every 64 names.
 */
#include "TreeWalker.h"

#include "EntryName.h"
#include "FailureReason.h"
#include "OperationMonitor.h"
#include "RestoredFile.h"
#include "UniqueFd.h"

#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/WorkFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

SkipReason reasonFor(int error)
{
    // A missing file (ENOENT) means it went away after the listing; every other error counts as
    // unreadable.
    return error == ENOENT ? SkipReason::Vanished : SkipReason::Unreadable;
}

} // namespace

TreeWalker::TreeWalker(OperationMonitor& monitor)
    : m_monitor(monitor)
{}

void TreeWalker::exclude(dev_t device, ino_t inode)
{
    m_excluded.emplace_back(device, inode);
}

bool TreeWalker::excluded(const struct stat& st) const
{
    // A linear search over the excluded pairs; device and inode must both match.
    return std::find(m_excluded.begin(), m_excluded.end(), std::make_pair(st.st_dev, st.st_ino)) != m_excluded.end();
}

bool TreeWalker::walk(const QString& root, std::vector<ScannedFile>& files)
{
    const QByteArray path = NativeName::toNative(root);
    // The folder itself may be reached through a link: only what lies below it is never followed.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        m_reason = FailureReason::fromErrno(errno);
        m_error = MainMsg::Format(MainMsg::sZipCannotReadFolder, {NativeName::display(root), m_reason});
        return false;
    }
    // An excluded root gives an empty list and success, without even "./".
    if (excluded(st))
        return true;
    ScannedFile self;
    self.name = "./";
    self.kind = ScannedFile::Kind::Folder;
    self.mode = st.st_mode;
    self.mtime = st.st_mtim.tv_sec;
    files.push_back(std::move(self));
    walkFolder(fd.get(), std::string(), files);
    // walkFolder reports its problems as skips, so only cancellation makes the result false here.
    return !m_monitor.cancelled();
}

void TreeWalker::walkFolder(int folderFd, const std::string& prefix, std::vector<ScannedFile>& files)
{
    std::vector<std::string> names;
    {
        // fdopendir takes the descriptor it is given; the caller keeps its own.
        const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // When fdopendir fails it does not take the descriptor, so it is closed by hand below; on
        // success closedir closes it.
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            const int error = errno;
            if (listFd >= 0)
                ::close(listFd);
            m_monitor.skipped(prefix, SkipReason::Unreadable, error);
            return;
        }
        // readdir returns null both at the end and on error; errno, cleared first, tells the two
        // apart.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        const int error = errno;
        ::closedir(dir);
        // A listing broken midway is reported for the folder, but the names read so far are still
        // walked.
        if (error != 0)
            m_monitor.skipped(prefix, SkipReason::Unreadable, error);
    }
    // std::string compares characters as unsigned bytes, which gives each folder's names in byte
    // order.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        // The counter is a member, so it counts names across all folders and the monitor breathes
        // once per 64 of them.
        if (++m_sinceBreath >= 64) {
            m_sinceBreath = 0;
            m_monitor.breathe();
            if (m_monitor.cancelled())
                return;
        }
        // At the top prefix is empty and "a" stays "a"; inside "a" the name "b" becomes "a/b".
        const std::string relative = prefix.empty() ? name : prefix + '/' + name;
        struct stat st;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            m_monitor.skipped(relative, reasonFor(errno), errno);
            continue;
        }
        if (excluded(st))
            continue;
        // Temporary names are passed over only for non-folders, work-folder names only for
        // folders.
        if (!S_ISDIR(st.st_mode) && RestoredFile::isTemporaryName(name))
            continue;
        // Nor what a killed restore or undo left: the next one clears it.
        if (S_ISDIR(st.st_mode) && WorkFolders::isWorkFolderName(name))
            continue;
        if (!EntryName::isRestorable(relative)) {
            m_monitor.skipped(relative, SkipReason::BadName);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail when the name has become a link since fstatat, so the
            // walk stays inside the tree.
            UniqueFd sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) {
                m_monitor.skipped(relative, reasonFor(errno), errno);
                continue;
            }
            ScannedFile folder;
            // Pushed before the recursion, so each folder comes before what it holds.
            folder.name = relative + '/';
            folder.kind = ScannedFile::Kind::Folder;
            folder.mode = st.st_mode;
            folder.mtime = st.st_mtim.tv_sec;
            files.push_back(std::move(folder));
            walkFolder(sub.get(), relative, files);
            if (m_monitor.cancelled())
                return;
            continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            m_monitor.skipped(relative, SkipReason::SpecialFile);
            continue;
        }

        ScannedFile file;
        file.mode = st.st_mode;
        file.mtime = st.st_mtim.tv_sec;
        if (S_ISLNK(st.st_mode)) {
            // readlinkat adds no terminating zero and truncates without error; one byte more than
            // lstat's size lets a full buffer show the target grew. With st_size 10 the buffer is
            // 11: a result of 10 is complete, a result of 11 doubles it to 22 and reads again. A
            // size of 0 starts at 256.
            std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
            ssize_t n;
            for (;;) {
                n = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
                if (n < 0 || static_cast<std::size_t>(n) < target.size())
                    break;
                target.resize(target.size() * 2); // the link changed since lstat
            }
            if (n < 0) {
                m_monitor.skipped(relative, reasonFor(errno), errno);
                continue;
            }
            target.resize(static_cast<std::size_t>(n));
            file.kind = ScannedFile::Kind::Link;
            file.size = target.size();
            file.linkTarget = std::move(target);
        } else {
            // Unreadable files are left out now, before the archive is laid out: later, leaving one out
            // costs a new pass over the archive. The owner's read bit answers for the owner's own files.
            const bool ownReadable = st.st_uid == m_euid && (st.st_mode & S_IRUSR);
            // AT_EACCESS checks with the effective ids, those the later read of the file runs
            // with.
            if (!ownReadable && ::faccessat(folderFd, name.c_str(), R_OK, AT_EACCESS) != 0) {
                m_monitor.skipped(relative, reasonFor(errno), errno);
                continue;
            }
            file.kind = ScannedFile::Kind::Regular;
            file.size = static_cast<quint64>(st.st_size);
            // Only regular files record an identity, the state a reuse proof is compared with.
            file.identity = FileIdentity::of(st);
        }
        file.name = relative;
        files.push_back(std::move(file));
    }
}
