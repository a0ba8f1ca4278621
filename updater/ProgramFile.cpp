/*
 * Reads a downloaded program, computes and compares MD5 digests, and puts new bytes in place of
 * the program file in one rename. ReadDownload opens without following links and without blocking.
 * It then checks, on the opened descriptor, that the file is regular, belongs to this user and has
 * one name, so what is checked and installed is exactly the bytes read. InstallProgram resolves
 * the target to its real file and checks that its folder is writable. It then writes a copy beside
 * the target through writeBeside and renames that copy over it. ReplaceProgram chains the two
 * steps and removes the download only after they succeed.
 */
#include "ProgramFile.h"

#include "util/AtomicFile.h"
#include "util/ErrorReason.h"
#include "util/Utils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProgramFile {

namespace {

// A null error pointer means the caller wants no reason. Otherwise ErrorReason turns the errno
// into text.
void setError(QString* error, int errnum)
{
    if (error)
        *error = Utils::ErrorReason(errnum);
}

// Writes bytes to a new file beside target, flushed, with target's permission bits; returns its path.
QString writeBeside(const QByteArray& bytes, const QString& target, mode_t mode, QString* error)
{
    QByteArray tmp;
    int out = -1;
    // O_EXCL makes creation fail on any existing name, links included. Only EEXIST moves on to the
    // next suffix; names are built from the process id and the attempt number, up to 100 of them.
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        tmp =
            QFile::encodeName(target) + ".update" + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt);
        // The copy starts readable by this user only. The target's permission bits are applied by
        // fchmod only once every byte is written.
        out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        setError(error, errno);
        return {};
    }
    bool ok = true;
    int failure = 0;
    for (qsizetype done = 0; done < bytes.size() && ok;) {
        // write may store fewer bytes than asked, so the loop continues from done. It retries on
        // EINTR and takes a zero return as a full disk (ENOSPC).
        const ssize_t w = ::write(out, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            failure = w < 0 ? errno : ENOSPC;
        } else {
            done += w;
        }
    }
    if (ok && ::fchmod(out, mode) != 0) {
        ok = false;
        failure = errno;
    }
    // fsync comes before the rename, so the new content is on disk before it takes the target's
    // name.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        failure = errno;
    }
    // close is called even after an earlier failure. Its own error counts only when nothing failed
    // before, so the first reason is the one kept.
    if (::close(out) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    // On any failure the partial copy is unlinked and an empty path tells the caller that nothing
    // was written.
    if (!ok) {
        ::unlink(tmp.constData());
        setError(error, failure);
        return {};
    }
    return QFile::decodeName(tmp);
}

} // namespace

bool IsOwnPlainFile(const QString& path)
{
    struct stat st
    {};
    // lstat judges a link itself rather than its target. st_nlink == 1 refuses a file that has a
    // second hard link somewhere else.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_nlink == 1;
}

bool ReadDownload(const QString& path, QByteArray* bytes, QString* error)
{
    // Never through a link, and never waiting for the writer of a pipe.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    struct stat st
    {};
    // The checks run on the descriptor already opened, so the file cannot be swapped between check
    // and read. Any mismatch is reported as EPERM.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        setError(error, EPERM);
        return false;
    }
    // A non-zero result is taken as the errno that stopped the read and becomes the reason.
    const int failure = Utils::ReadToEnd(fd, bytes);
    ::close(fd);
    if (failure != 0)
        setError(error, failure);
    return failure == 0;
}

QString BytesMD5(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

bool BytesMatchDigest(QByteArrayView bytes, const QString& expected)
{
    // The expected digest is trimmed, so a trailing space or line break from the hand-off does not
    // matter; letter case is ignored too.
    return BytesMD5(bytes).compare(expected.trimmed(), Qt::CaseInsensitive) == 0;
}

QString FileMD5(const QString& path)
{
    // Never a pipe or a device, which could keep the reading waiting for ever.
    if (!QFileInfo(path).isFile())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // addData reads the file to its end; a read error gives an empty digest.
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

bool DigestMatches(const QString& path, const QString& expected)
{
    const QString digest = FileMD5(path);
    // An empty digest never matches, not even an empty expected value.
    return !digest.isEmpty() && digest.compare(expected.trimmed(), Qt::CaseInsensitive) == 0;
}

bool InstallProgram(const QByteArray& bytes, const QString& target, QString* error)
{
    // The program file itself, not a link to it: a link would otherwise be replaced by a file.
    const QFileInfo targetInfo(target);
    // canonicalFilePath follows links and is empty when the file does not exist; that case is
    // reported as ENOENT, and so is a relative target.
    const QString real = targetInfo.canonicalFilePath();
    struct stat st
    {};
    if (!targetInfo.isAbsolute() || real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &st) != 0) {
        setError(error, ENOENT);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, EINVAL);
        return false;
    }
    // Only the permission bits are kept for the copy: read, write and execute, plus setuid, setgid
    // and sticky.
    const mode_t mode = st.st_mode & 07777;
    const QByteArray dst = QFile::encodeName(real);
    // The folder must let us replace the file; checked first so that a refusal writes nothing.
    const QByteArray folder = QFile::encodeName(QFileInfo(real).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        setError(error, errno);
        return false;
    }
    const QString copy = writeBeside(bytes, real, mode, error);
    if (copy.isEmpty())
        return false;
    // Both names lie in the same folder, so rename replaces the target in one step. On failure the
    // errno is saved before unlink can change it, and the copy is removed.
    if (::rename(QFile::encodeName(copy).constData(), dst.constData()) != 0) {
        const int failure = errno;
        ::unlink(QFile::encodeName(copy).constData());
        setError(error, failure);
        return false;
    }
    // The folder is synced after the rename so that the new name itself reaches the disk.
    AtomicFile::sync(QFileInfo(real).absolutePath());
    return true;
}

bool ReplaceProgram(const QString& download, const QString& target, QString* error)
{
    QByteArray bytes;
    // Any failure returns here and leaves the download for a later try. The download is unlinked
    // only after InstallProgram has succeeded.
    if (!ReadDownload(download, &bytes, error) || !InstallProgram(bytes, target, error))
        return false;
    ::unlink(QFile::encodeName(download).constData());
    return true;
}

} // namespace ProgramFile
