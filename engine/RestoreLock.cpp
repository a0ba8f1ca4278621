/*
 * Serialises restores with an exclusive, non-blocking flock on a file beside the undo folder. The
 * open descriptor in m_fd is the lock itself, released when the destructor closes it or when the
 * process exits. take creates the parent folders, opens the file without following links, checks
 * that it is a regular file and then locks it. Any failure closes the descriptor and fills reason.
 */
#include "RestoreLock.h"

#include "FileOps.h"
#include "UndoRestore.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

RestoreLock::~RestoreLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // gives the lock back
}

QString RestoreLock::path()
{
    // Drops the last '/'-separated section of UndoFolder, so "/a/b/undo" gives
    // "/a/b/restauration.lock".
    return UndoFolder().section(u'/', 0, -2) + QStringLiteral("/restauration.lock");
}

bool RestoreLock::take(QString* reason)
{
    const QString file = path();
    const QByteArray native = NativeName::toNative(file);
    // mkdir results are ignored; a folder that still cannot be made shows up as the open failure
    // below.
    const QByteArray folder = native.left(native.lastIndexOf('/'));
    // The state folder is made as the safety copies' is; the lock never follows a link nor waits on a FIFO.
    for (qsizetype slash = folder.indexOf('/', 1); slash > 0; slash = folder.indexOf('/', slash + 1))
        ::mkdir(folder.left(slash).constData(), 0700);
    ::mkdir(folder.constData(), 0700);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A non-regular file reports EINVAL so that the message still carries a reason.
        const int error = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        *reason = withReason(MainMsg::Format(MainMsg::sRestoreLockCannotOpen, {NativeName::display(file)}),
                             Utils::ErrorReason(error));
        return false;
    }
    // EWOULDBLOCK means another process holds the lock, so it is reported as busy rather than as
    // an open failure.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        *reason = error == EWOULDBLOCK
                      ? MainMsg::sRestoreBusy.toString()
                      : withReason(MainMsg::Format(MainMsg::sRestoreLockCannotOpen, {NativeName::display(file)}),
                                   Utils::ErrorReason(error));
        return false;
    }
    // Kept open: closing this descriptor would release the lock.
    m_fd = fd;
    return true;
}

} // namespace MainFunctions
