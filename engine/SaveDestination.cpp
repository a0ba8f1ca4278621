/*
 * Guards the folder a save writes into and the names it takes there. DestinationLock holds an
 * exclusive flock on the folder, or on its nearest existing ancestor until the folder exists, and
 * records the folder's device and inode in a process-wide list. SaveDestination opens the folder
 * and removes leftovers of killed saves when it can hold the folder alone, then holds a shared
 * lock while it works. reserveBaseName claims a base name by creating its descriptor with
 * placeholder content. The destructor unlinks that placeholder while its path is still recorded,
 * and removeLeftovers treats any remaining placeholder as the mark of a save that never finished.
 */
#include "SaveDestination.h"

#include "SaveLayout.h"
#include "engine/Reporting.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

namespace {

// A stamp has at least nine digits since 1973 and an item its index after it; mkstemp adds six characters.
const QRegularExpression kTemporaryName(QStringLiteral("^.+--?[0-9]{9,}\\.(zip|reg|ini)\\.[A-Za-z0-9]{6}$"));
// Matches what follows a killed save's base name in its archives and exports: digits, then .zip or
// .reg.
const QRegularExpression kItemOf(QStringLiteral("^[0-9]+\\.(zip|reg)$"));

// Retries when a signal interrupts flock. It returns false with errno set on any other failure,
// including EWOULDBLOCK when a LOCK_NB request finds the lock held elsewhere.
bool lockFolder(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool isPlaceholder(int folderFd, const char* name)
{
    // O_NOFOLLOW keeps a link from being read, and O_NONBLOCK keeps a FIFO from stalling the open.
    // Only a regular file of exactly the placeholder's size is read, and one byte more is asked
    // for so that growth since fstat makes the size test fail.
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray& expected = SaveDestination::placeholderContent();
    struct stat st;
    QByteArray content(expected.size() + 1, '\0');
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == expected.size();
    const ssize_t n = regular ? ::read(fd, content.data(), content.size()) : -1;
    ::close(fd);
    return n == expected.size() && content.left(n) == expected;
}

// The folders this process holds through a DestinationLock.
std::mutex g_heldMutex;
QList<QByteArray> g_held;

QByteArray identityOf(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    // Device and inode as "dev:ino", so the same folder reached by two paths compares equal. It is
    // empty when fstat fails, which heldHere takes as not held.
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

bool heldHere(int fd)
{
    const QByteArray identity = identityOf(fd);
    const std::lock_guard guard(g_heldMutex);
    return !identity.isEmpty() && g_held.contains(identity);
}

} // namespace

const QByteArray& SaveDestination::placeholderContent()
{
    static const QByteArray content("; sauvegarde en cours\r\n");
    return content;
}

bool SaveDestination::isTemporaryName(const QString& fileName)
{
    return kTemporaryName.match(fileName).hasMatch();
}

SaveDestination::SaveDestination(const QString& folder)
    : m_folder(IncludeTrailingDelimiter(folder))
{
    m_fd = ::open(NativeName::toNative(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    // The folder's lock is this process's already, held exclusively: the save is alone there.
    if (heldHere(m_fd)) {
        // flock locks belong to each open file, so a lock taken through this fd would conflict
        // with the one the DestinationLock holds through its own. Returning here keeps the LOCK_SH
        // below from waiting on this very process.
        removeLeftovers();
        return;
    }
    // Alone in the folder: what a save left there is a leftover. Otherwise another save is running and
    // the next save will tidy up.
    if (lockFolder(m_fd, LOCK_EX | LOCK_NB))
        removeLeftovers();
    // Turns an exclusive lock into a shared one, or waits for a shared one. While it is held, no
    // other save's exclusive attempt succeeds and removes this save's files.
    lockFolder(m_fd, LOCK_SH);
}

SaveDestination::~SaveDestination()
{
    // The reserved descriptor is unlinked if its path is still recorded in m_placeholder.
    if (!m_placeholder.isEmpty())
        ::unlink(NativeName::toNative(m_placeholder).constData());
    if (m_fd >= 0)
        ::close(m_fd);
}

void SaveDestination::removeLeftovers()
{
    // dup is needed because closedir closes the descriptor it was given, and m_fd must stay open
    // with its lock.
    DIR* dir = ::fdopendir(::dup(m_fd));
    if (!dir)
        return;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        names << QByteArray(entry->d_name);
    ::closedir(dir);

    QStringList unfinished; // base names of saves killed before their descriptor
    QList<QByteArray> doomed;
    for (const QByteArray& name : names) {
        const QString text = QFile::decodeName(name);
        if (isTemporaryName(text)) {
            doomed << name;
        } else if (text.endsWith(kDescriptorExt) && isPlaceholder(m_fd, name.constData())) {
            // A placeholder descriptor marks a save that ended before writing its real descriptor.
            // Its base name is kept to find the items that save finished.
            unfinished << text.chopped(kDescriptorExt.size());
            doomed << name;
        }
    }
    // The archives and exports that a killed save finished: no descriptor will ever name them.
    for (const QByteArray& name : names) {
        const QString text = QFile::decodeName(name);
        for (const QString& base : unfinished) {
            // Only names made of the base followed by digits and .zip or .reg are doomed, so
            // another save whose base merely starts the same way is kept.
            if (text.startsWith(base) && kItemOf.match(QStringView(text).mid(base.size())).hasMatch())
                doomed << name;
        }
    }
    for (const QByteArray& name : doomed) {
        struct stat st;
        // Only regular files are unlinked, checked without following links, and only those
        // actually removed are recorded in m_removed.
        if (::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(m_fd, name.constData(), 0) == 0)
            m_removed << QFile::decodeName(name);
    }
}

QString SaveDestination::reserveBaseName(const QString& saveName, const QDateTime& now, QString* reason)
{
    const QByteArray& content = placeholderContent();
    QDateTime when = now;
    // Seconds ahead of the clock when names are taken: two saves in one second, or the hour that repeats
    // when daylight saving time ends.
    for (int attempt = 0; attempt < 100000; ++attempt, when = when.addSecs(1)) {
        const QString baseName = BuildBaseName(saveName, when);
        const QString path = m_folder + baseName + kDescriptorExt;
        // O_EXCL makes taking the name atomic: a name another save holds fails with EEXIST, and
        // the next second is tried.
        const int fd = ::open(NativeName::toNative(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (reason)
                *reason = Utils::ErrorReason(errno);
            return {};
        }
        const ssize_t n = ::write(fd, content.constData(), content.size());
        const bool written = n == content.size();
        // A short write sets no errno, so it is reported as ENOSPC. The partly written file is
        // unlinked so the name is not left as a placeholder.
        const int error = n < 0 ? errno : ENOSPC;
        ::close(fd);
        if (!written) {
            ::unlink(NativeName::toNative(path).constData());
            if (reason)
                *reason = Utils::ErrorReason(error);
            return {};
        }
        m_placeholder = path;
        return baseName;
    }
    // After 100000 names that were all taken, the failure is reported as EEXIST.
    if (reason)
        *reason = Utils::ErrorReason(EEXIST);
    return {};
}

namespace {

// An exclusive lock on an open folder, without waiting; errno tells why not.
bool lockExclusive(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

DestinationLock::DestinationLock(const QString& folder)
    : m_folder(folder)
{
    QString place = folder;
    // The folder may not exist yet, so this climbs to the nearest existing ancestor, stopping when
    // folderOf returns its argument.
    while (!place.isEmpty() && !NativeName::isDir(place)) {
        const QString parent = NativeName::folderOf(place);
        if (parent == place)
            break;
        place = parent;
    }
    const int fd = ::open(NativeName::toNative(place).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!lockExclusive(fd)) {
        // The lock is busy only when another holder has it; any other failure leaves the lock
        // neither held nor busy.
        m_busy = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    // The ancestor's lock stays in m_parentFd until holdFolder can lock the folder itself once it
    // exists.
    if (place == folder)
        hold(fd);
    else
        m_parentFd = fd;
}

void DestinationLock::hold(int fd)
{
    m_fd = fd;
    m_identity = identityOf(m_fd);
    const std::lock_guard guard(g_heldMutex);
    g_held << m_identity;
}

bool DestinationLock::holdFolder()
{
    // With nothing to take over, this returns true unless the constructor found the folder busy.
    if (m_fd >= 0 || m_parentFd < 0)
        return !m_busy;
    const int fd = ::open(NativeName::toNative(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // While the folder is still missing, the parent's lock is kept and counts as held.
    if (fd < 0)
        return true;
    if (!lockExclusive(fd)) {
        ::close(fd);
        return false;
    }
    hold(fd);
    return true;
}

DestinationLock::~DestinationLock()
{
    if (m_parentFd >= 0)
        ::close(m_parentFd);
    if (m_fd < 0)
        return;
    {
        const std::lock_guard guard(g_heldMutex);
        // The identity is removed before close, so heldHere never sees it after the lock is
        // released; removeOne leaves any other lock's entry for the same folder.
        g_held.removeOne(m_identity);
    }
    ::close(m_fd);
}

bool LockDestination(DestinationLock& lock, const QString& folder)
{
    if (lock.acquired())
        return true;
    AddLog(MainMsg::Format(MainMsg::sDestinationBusy, {NativeName::display(folder)}));
    SetWorkFailed(true);
    return false;
}

} // namespace MainFunctions
