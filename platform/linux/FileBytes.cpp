#include "FileBytes.h"

#include "util/ErrorReason.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

FileStamp FileStamp::of(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::optional<QByteArray> readWholeFile(const QString& path, QString* reason, FileStamp* stamp)
{
    // Plain system calls rather than QFile, whose errors come in English: the reason is for the user.
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = Utils::ErrorReason(errno);
        return std::nullopt;
    }
    QByteArray bytes;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (known && S_ISREG(st.st_mode))
        bytes.reserve(qsizetype(st.st_size));
    if (stamp)
        *stamp = known ? FileStamp::of(st) : FileStamp();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = Utils::ErrorReason(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace Platform
