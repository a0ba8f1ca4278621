/*
 * Sets a folder's contents aside during a restore, puts them back or discards them, and removes
 * trees by descriptor without following links. setAside opens the folder and makes a per-process
 * hidden folder inside it, holding an inner folder named after the folder. It moves every entry
 * not kept into that inner folder and records each name in m_moved. After that, putBack removes
 * what was written and moves the recorded entries back, while discard trashes or deletes the inner
 * folder. Both of them rely on the descriptors and names that setAside stored. PutBackLeftovers
 * walks folders for work folders left by killed runs and puts their contents back, or trashes
 * them.
 */
#include "FolderAside.h"

#include "FileOps.h"
#include "Reporting.h"
#include "SaveLayout.h"
#include "platform/Trash.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Pump.h"
#include "util/WorkFolders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

namespace MainFunctions {

namespace {

// The prefix as bytes, so native names can be compared with startsWith and cut with mid.
const QByteArray kAsidePrefix(WorkFolders::kRestoreAside.data(), qsizetype(WorkFolders::kRestoreAside.size()));

// Moves one entry between folders; a folder without write permission cannot change its parent, so it is
// opened up for the move and given its mode back afterwards.
bool moveEntry(int fromFd, const QByteArray& name, int toFd, int* error)
{
    if (::renameat(fromFd, name.constData(), toFd, name.constData()) == 0)
        return true;
    *error = errno;
    struct stat st;
    // A retry happens only for a permission error on a folder that lacks owner write. Moving such
    // a folder to another parent means rewriting its ".." entry.
    if ((*error != EACCES && *error != EPERM) || ::fstatat(fromFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR))
        return false;
    if (::fchmodat(fromFd, name.constData(), (st.st_mode & 07777) | S_IWUSR, 0) != 0)
        return false;
    const bool moved = ::renameat(fromFd, name.constData(), toFd, name.constData()) == 0;
    if (!moved)
        *error = errno;
    ::fchmodat(moved ? toFd : fromFd, name.constData(), st.st_mode & 07777, 0);
    return moved;
}

bool processIsRunning(pid_t pid)
{
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Moves each entry of fromFd into toFd where its name is free there; the names left behind.
int putBackEntries(int fromFd, int toFd)
{
    int error = 0;
    int left = 0;
    for (const QByteArray& name : EntryNames(fromFd, &error)) {
        BreatheEverySecond();
        // RENAME_NOREPLACE: an entry that already has the name in toFd is never overwritten, and
        // the entry counts as left.
        if (::renameat2(fromFd, name.constData(), toFd, name.constData(), RENAME_NOREPLACE) != 0)
            ++left;
    }
    // A listing failure counts as one more entry left, so the caller does not remove a holder it
    // could not read.
    return left + (error ? 1 : 0);
}

// One folder a killed run left in the folder dirFd (path).
void clearLeftover(int dirFd, const QByteArray& path, const QByteArray& name)
{
    const QByteArray full = path + '/' + name;
    const std::string_view view(name.constData(), size_t(name.size()));
    const bool aside = view.substr(0, WorkFolders::kRestoreAside.size()) == WorkFolders::kRestoreAside;
    if (aside) {
        // A restore still at work (of another user: ours would hold the lock) keeps its own.
        const pid_t owner = pid_t(name.mid(kAsidePrefix.size()).split('-').first().toInt());
        if (owner <= 0 || owner == ::getpid() || processIsRunning(owner))
            return;
    }
    // An undo's staging holds copies of the safety copy: they go whole. What a restore set aside (the folder's
    // old contents, in a folder named after it) and what an undo moved out of its way ("-" and a count) are the
    // user's: back to their names where those are free.
    const bool staging = !aside && view.substr(WorkFolders::kUndo.size()).find('-') == std::string_view::npos;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    int left = 0;
    int error = 0;
    bool putBack = false;
    if (!staging) {
        // An aside folder holds one inner folder per restored folder. The undo's moved-out folder
        // is itself the holder, so "." is opened for it.
        const QList<QByteArray> inner = aside ? EntryNames(fd, &error) : QList<QByteArray>{"."};
        for (const QByteArray& holder : inner) {
            const int holderFd = ::openat(fd, holder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (holderFd < 0) {
                ++left;
                continue;
            }
            // The count before the move tells whether anything went back. With 5 before and 2 not
            // back, putBack becomes true.
            const int before = int(EntryNames(holderFd, &error).size());
            const int notBack = putBackEntries(holderFd, dirFd);
            putBack = putBack || notBack < before;
            left += notBack;
            ::close(holderFd);
            // An inner holder that was fully emptied is removed, so the aside folder itself can
            // go.
            if (aside && notBack == 0)
                ::unlinkat(fd, holder.constData(), AT_REMOVEDIR);
        }
    }
    ::close(fd);
    if (putBack)
        AddLog(MainMsg::Format(MainMsg::sLeftoverPutBack, {NativeName::display(NativeName::fromNative(full))}));
    // Only an empty, non-staging folder is removed for good. Anything still holding entries goes
    // whole to the trash.
    if (!staging && left == 0 && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0)
        return;
    QString why;
    if (Platform::moveToTrash(NativeName::fromNative(full), &why)) {
        AddLog(MainMsg::Format(MainMsg::sLeftoverTrashed, {NativeName::display(NativeName::fromNative(full))}));
        return;
    }
    // A leftover that is neither removed nor trashed marks the work as failed, and the trash's
    // reason is logged.
    SetWorkFailed(true);
    AddLog(
        withReason(MainMsg::Format(MainMsg::sLeftoverKept, {NativeName::display(NativeName::fromNative(full))}), why));
}

void putBackLeftoversAt(int dirFd, const QByteArray& path, dev_t device, bool deep)
{
    int error = 0;
    for (const QByteArray& name : EntryNames(dirFd, &error)) {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Work folders are cleared and never descended into.
        if (WorkFolders::isWorkFolderName(std::string_view(name.constData(), size_t(name.size())))) {
            clearLeftover(dirFd, path, name);
            continue;
        }
        // Descent happens only when deep, and only on the starting folder's device.
        if (!deep || st.st_dev != device)
            continue; // another file system is no restore's to clear
        const int sub = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        putBackLeftoversAt(sub, path + '/' + name, device, deep);
        ::close(sub);
    }
}

} // namespace

void PutBackLeftovers(const QByteArray& folder, bool deep)
{
    // Trailing slashes are stripped except on "/". Root is then passed as an empty path so joined
    // paths read "/name", not "//name".
    QByteArray path = folder;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    // The folder is what its path names, a link to a folder included, as the restore takes it.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0)
        return;
    if (::fstat(fd, &st) == 0)
        putBackLeftoversAt(fd, path == "/" ? QByteArray() : path, st.st_dev, deep);
    ::close(fd);
}

bool RemoveTreeAt(int dirFd, const QByteArray& name, int* error)
{
    // Depth first with a stack of open folders: a tree of any depth costs no stack of its own.
    struct Level
    {
        int fd;
        QList<QByteArray> names;
    };
    std::vector<Level> stack;
    bool ok = true;
    // Only the first failure's errno is kept; later failures do not overwrite it.
    const auto fail = [&](int code) {
        if (ok)
            *error = code;
        ok = false;
    };
    const auto openFolder = [&](int parentFd, const QByteArray& folder) -> bool {
        struct stat st;
        // The folder is given owner rwx first, so it can be listed and emptied.
        if (::fstatat(parentFd, folder.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmodat(parentFd, folder.constData(), (st.st_mode & 07777) | S_IRWXU, 0);
        const int fd = ::openat(parentFd, folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        int listError = 0;
        QList<QByteArray> names = EntryNames(fd, &listError);
        if (listError)
            fail(listError);
        stack.push_back({fd, std::move(names)});
        return true;
    };

    // Files and links go in this single call. EISDIR or EPERM means the name is a folder, which is
    // walked instead.
    if (::unlinkat(dirFd, name.constData(), 0) == 0)
        return true;
    if (errno != EISDIR && errno != EPERM) {
        *error = errno;
        return false;
    }
    if (!openFolder(dirFd, name)) {
        *error = errno;
        return false;
    }
    while (!stack.empty()) {
        Level& level = stack.back();
        // Ending a level removes its folder from the parent. The parent's last name is still that
        // folder, because it was left in the list when the level was pushed.
        if (level.names.isEmpty()) {
            ::close(level.fd);
            stack.pop_back();
            const int parentFd = stack.empty() ? dirFd : stack.back().fd;
            const QByteArray& done = stack.empty() ? name : stack.back().names.constLast();
            if (::unlinkat(parentFd, done.constData(), AT_REMOVEDIR) != 0)
                fail(errno);
            if (!stack.empty())
                stack.back().names.removeLast();
            continue;
        }
        BreatheEverySecond();
        // Entries are taken from the end. That keeps a folder being descended as its parent's last
        // name until its own level ends.
        const QByteArray entry = level.names.constLast();
        struct stat st;
        if (::fstatat(level.fd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            if (openFolder(level.fd, entry))
                continue; // its entries first; removed when its level ends
            // A folder that cannot be opened is dropped from the list without being removed, and
            // the result becomes false.
            fail(errno);
        } else if (::unlinkat(level.fd, entry.constData(), 0) != 0 && errno != ENOENT) {
            fail(errno);
        }
        level.names.removeLast();
    }
    return ok;
}

FolderAside::~FolderAside()
{
    // Only descriptors are closed here; the aside folders stay on disk unless removeAsideFolders
    // ran.
    for (int fd : {m_innerFd, m_asideFd, m_folderFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool FolderAside::isAsideName(const QByteArray& name)
{
    return name.startsWith(kAsidePrefix);
}

QString FolderAside::asidePath() const
{
    return IncludeTrailingDelimiter(m_folder) + NativeName::fromNative(m_asideName) + u'/' +
           NativeName::fromNative(m_innerName);
}

bool FolderAside::setAside(const QString& folder, const QList<QByteArray>& keep, QString* reason)
{
    m_folder = folder;
    m_keep = keep;
    int error = 0;
    const auto failed = [&](int code) {
        if (reason)
            *reason = Utils::ErrorReason(code);
        return false;
    };
    // The folder is what its path names, a link to a folder included.
    m_folderFd = ::open(NativeName::toNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return failed(errno);
    // The name is the prefix plus the pid, then "-1" up to "-100" on EEXIST. After 100 attempts
    // the call gives up.
    for (int attempt = 0;; ++attempt) {
        m_asideName =
            kAsidePrefix + QByteArray::number(::getpid()) + (attempt ? "-" + QByteArray::number(attempt) : "");
        if (::mkdirat(m_folderFd, m_asideName.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            return failed(errno);
    }
    m_asideFd = ::openat(m_folderFd, m_asideName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    QByteArray leaf = NativeName::toNative(folder);
    while (leaf.endsWith('/'))
        leaf.chop(1);
    // The inner folder takes the folder's last component. "/" leaves nothing, so the fixed name
    // "racine" is used.
    m_innerName = leaf.mid(leaf.lastIndexOf('/') + 1);
    if (m_innerName.isEmpty())
        m_innerName = "racine";
    if (m_asideFd < 0 || ::mkdirat(m_asideFd, m_innerName.constData(), 0700) != 0 ||
        (m_innerFd = ::openat(m_asideFd, m_innerName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) <
            0) {
        // errno is saved before removeAsideFolders, whose calls could change it.
        error = errno;
        removeAsideFolders();
        return failed(error);
    }

    const QList<QByteArray> names = EntryNames(m_folderFd, &error);
    if (error) {
        removeAsideFolders();
        return failed(error);
    }
    for (const QByteArray& name : names) {
        // Kept names, and aside folders of killed restores, stay in place.
        if (m_keep.contains(name) || isAsideName(name))
            continue;
        BreatheEverySecond();
        // On the first failed move, entries already moved are brought back and the move's error is
        // reported.
        if (!moveEntry(m_folderFd, name, m_innerFd, &error)) {
            QString ignored;
            moveBack(&ignored);
            return failed(error);
        }
        m_moved << name;
    }
    return true;
}

bool FolderAside::moveBack(QString* reason)
{
    int error = 0;
    QList<QByteArray> left;
    // Entries that cannot return stay in m_moved, so a later call retries just those. The aside
    // folders are removed only once all have returned.
    for (const QByteArray& name : std::as_const(m_moved)) {
        BreatheEverySecond();
        if (!moveEntry(m_innerFd, name, m_folderFd, &error))
            left << name;
    }
    m_moved = left;
    if (!left.isEmpty()) {
        if (reason)
            *reason = Utils::ErrorReason(error);
        return false;
    }
    removeAsideFolders();
    return true;
}

bool FolderAside::putBack(QString* reason)
{
    // What the extraction wrote goes first: the old entries take their names back.
    int error = 0;
    bool cleared = true;
    // Everything the extraction wrote is removed first, so the old entries find their names free.
    for (const QByteArray& name : EntryNames(m_folderFd, &error)) {
        if (m_keep.contains(name) || isAsideName(name))
            continue;
        int removeError = 0;
        if (!RemoveTreeAt(m_folderFd, name, &removeError)) {
            cleared = false;
            error = removeError;
        }
    }
    const bool back = moveBack(reason);
    // Even when the move back succeeded, a failed removal still sets reason, while the result
    // stays true.
    if (back && !cleared && reason)
        *reason = Utils::ErrorReason(error);
    return back;
}

bool FolderAside::discard(bool toTrash, QString* reason)
{
    // Removing the aside folder changes the folder's time, which the extraction has just set to the saved one.
    struct stat st;
    // The time is read before anything is removed, so it can be restored afterwards.
    const bool timed = ::fstat(m_folderFd, &st) == 0;
    const auto keepTime = [&] {
        if (!timed)
            return;
        // The access time is left unchanged (UTIME_OMIT), and the modification time is set back to
        // the value read above.
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(m_folderFd, times);
    };
    if (toTrash) {
        QString why;
        if (!Platform::moveToTrash(asidePath(), &why)) {
            if (reason)
                *reason = why;
            return false; // never turned into a deletion for good
        }
        // The trash took the inner folder whole; removeAsideFolders then removes the now-empty
        // aside folder.
        m_moved.clear();
        removeAsideFolders();
        keepTime();
        return true;
    }
    ::close(m_innerFd);
    m_innerFd = -1;
    int error = 0;
    if (!RemoveTreeAt(m_asideFd, m_innerName, &error)) {
        if (reason)
            *reason = Utils::ErrorReason(error);
        return false;
    }
    m_moved.clear();
    removeAsideFolders();
    keepTime();
    return true;
}

void FolderAside::removeAsideFolders()
{
    if (m_innerFd >= 0) {
        ::close(m_innerFd);
        m_innerFd = -1;
    }
    if (m_asideFd >= 0) {
        ::unlinkat(m_asideFd, m_innerName.constData(), AT_REMOVEDIR);
        ::close(m_asideFd);
        m_asideFd = -1;
    }
    ::unlinkat(m_folderFd, m_asideName.constData(), AT_REMOVEDIR);
}

} // namespace MainFunctions
