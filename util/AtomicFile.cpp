#include "AtomicFile.h"
#include "NativeName.h"

#include "ErrorReason.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

mode_t processUmask()
{
    // Read, not set: umask() would change it for every thread of the program for a moment.
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:"))
                    return static_cast<mode_t>(line.mid(6).trimmed().toUInt(nullptr, 8));
            }
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

bool setError(QString* error, int code)
{
    if (error)
        *error = Utils::ErrorReason(code);
    return false;
}

// Writes everything or says why not; short writes are continued, interruptions retried.
bool writeAll(int fd, const char* data, qint64 size, int* code)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (n == 0) {
            *code = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool fsyncPath(const QByteArray& path, int flags, int* code)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // a file system without fsync has nothing to flush
    if (!ok)
        *code = errno;
    ::close(fd);
    return ok;
}

bool writeWithMode(const QString& path, const QByteArray& bytes, QString* error, bool keepMode);

} // namespace

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    return writeWithMode(path, bytes, error, true);
}

bool writePrivate(const QString& path, const QByteArray& bytes, QString* error)
{
    return writeWithMode(path, bytes, error, false);
}

namespace {

bool writeWithMode(const QString& path, const QByteArray& bytes, QString* error, bool keepMode)
{
    const QByteArray target = NativeName::toNative(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // 0600
    if (fd < 0)
        return setError(error, errno);

    // The replaced file's permissions stay; a new file gets what the umask leaves of 0666. A secret stays 0600.
    struct stat old;
    mode_t mode = 0600;
    if (keepMode)
        mode = ::stat(target.constData(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~processUmask();

    int code = 0;
    bool ok = ::fchmod(fd, mode) == 0 || (code = errno, false);
    ok = ok && writeAll(fd, bytes.constData(), bytes.size(), &code);
    ok = ok && (::fsync(fd) == 0 || (code = errno, false));
    // close() is where some file systems report a failed write.
    if (::close(fd) != 0 && ok) {
        code = errno;
        ok = false;
    }
    ok = ok && (::rename(temporary.constData(), target.constData()) == 0 || (code = errno, false));
    if (!ok) {
        ::unlink(temporary.constData());
        return setError(error, code);
    }
    // The rename itself reaches the disk with the folder.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    if (!fsyncPath(folder, O_RDONLY | O_DIRECTORY, &code))
        return setError(error, code);
    return true;
}

} // namespace

bool sync(const QString& path, QString* error)
{
    int code = 0;
    const QByteArray native = NativeName::toNative(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return setError(error, errno);
    if (!fsyncPath(native, S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY, &code))
        return setError(error, code);
    return true;
}

bool isTemporaryNameFor(const QString& fileName, const QString& targetName)
{
    return fileName.size() == targetName.size() + 7 && fileName.startsWith(targetName) &&
           fileName.at(targetName.size()) == u'.';
}

} // namespace AtomicFile
