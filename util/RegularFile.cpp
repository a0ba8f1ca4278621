/*
 * Opens a path read-only without blocking, accepts it only as a regular file within its size
 * bound, and reads it whole. The constructor records errno and a French reason on each refusal and
 * keeps the descriptor only when every check passes; readAll and release then work on that
 * descriptor. ReadBoundedFile joins the constructor and readAll and hands back the reason and
 * missing flag.
 */
#include "RegularFile.h"

#include "ErrorReason.h"
#include "MainMsg.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Utils {

RegularFile::RegularFile(const QByteArray& nativePath, qint64 maxBytes, bool followLinks)
    : m_maxBytes(maxBytes)
{
    // O_NONBLOCK so that opening a FIFO without a writer returns at once; it is cleared once the file is known
    // to be regular, where it changes nothing anyway.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd;
    // Retried while a signal interrupts the open.
    do
        fd = ::open(nativePath.constData(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = errno;
        // With O_NOFOLLOW a final link fails with ELOOP, reported as not a regular file rather
        // than as a loop.
        m_reason = m_error == ELOOP && !followLinks ? MainMsg::sNotARegularFile.toString() : ErrorReason(m_error);
        return;
    }
    if (::fstat(fd, &m_status) != 0) {
        m_error = errno;
        m_reason = ErrorReason(m_error);
    } else if (S_ISDIR(m_status.st_mode)) {
        // m_error stays 0 here and for the other refusals below, so missing() is false and only
        // the reason is set.
        m_reason = ErrorReason(EISDIR);
    } else if (!S_ISREG(m_status.st_mode)) {
        m_reason = MainMsg::sNotARegularFile.toString();
    } else if (m_status.st_size > m_maxBytes) {
        m_reason = MainMsg::Format(MainMsg::sReasonTooLargeToRead, {m_maxBytes / (1024 * 1024)});
    } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        m_error = errno;
        m_reason = ErrorReason(m_error);
    } else {
        m_fd = fd;
        return;
    }
    ::close(fd);
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int RegularFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::optional<QByteArray> RegularFile::readAll()
{
    if (m_fd < 0)
        return std::nullopt;
    // Sized from fstat, read to the end all the same: the file may have changed since, but never past the bound.
    QByteArray bytes(qsizetype(m_status.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // A full buffer already holding more than maxBytes means the file grew past the bound.
            if (done > m_maxBytes) {
                m_reason = MainMsg::Format(MainMsg::sReasonTooLargeToRead, {m_maxBytes / (1024 * 1024)});
                return std::nullopt;
            }
            // Grows by half, at least 65536 bytes, capped at maxBytes + 1, so a single byte over
            // the bound is enough to detect it.
            bytes.resize(qMin<qint64>(m_maxBytes + 1, done + qMax<qsizetype>(done / 2, 65536)));
        }
        const ssize_t n = ::read(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = errno;
            m_reason = ErrorReason(m_error);
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

std::optional<QByteArray> ReadBoundedFile(const QByteArray& nativePath, qint64 maxBytes, QString* reason, bool* missing)
{
    RegularFile file(nativePath, maxBytes);
    std::optional<QByteArray> bytes = file.readAll();
    if (reason)
        *reason = file.reason();
    if (missing)
        *missing = file.missing();
    return bytes;
}

} // namespace Utils
