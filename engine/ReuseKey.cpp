/*
 * Loads the user's secret for the saves from the state folder, or makes one. readKey sorts the
 * file found at the path into good, missing, to be replaced, or refused. ReuseKey returns a good
 * key, gives up on a refused one, and otherwise draws 32 bytes from getrandom and writes them
 * privately. It then reads the file back through readKey, so the secret returned is whatever the
 * file holds after the write.
 */
#include "ReuseKey.h"

#include "util/AtomicFile.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

namespace {

constexpr int kKeySize = 32;

enum class Found
{
    Good,
    Missing,
    Replace, // the user's own, but not fit to be a secret
    Refuse,  // not the user's own file: left as it is
};

QString stateFolder()
{
    // XDG_STATE_HOME counts only when it is an absolute path; when it is unset or relative,
    // ~/.local/state is used.
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    if (!home.startsWith(u'/'))
        home = QDir::homePath() + QStringLiteral("/.local/state");
    return home + QStringLiteral("/Kalpenor");
}

Found readKey(const QByteArray& path, QByteArray* key, QString* why)
{
    // Never through a link, nor held up by a pipe.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is the only open failure that lets a new key be made. ELOOP, which
        // O_NOFOLLOW gives for a link, is reported as not a regular file.
        if (errno == ENOENT)
            return Found::Missing;
        *why = errno == ELOOP ? MainMsg::sReuseKeyNotRegular.toString() : Utils::ErrorReason(errno);
        return Found::Refuse;
    }
    struct stat st;
    Found found = Found::Good;
    if (::fstat(fd, &st) != 0) {
        *why = Utils::ErrorReason(errno);
        found = Found::Refuse;
    } else if (!S_ISREG(st.st_mode)) {
        *why = MainMsg::sReuseKeyNotRegular.toString();
        found = Found::Refuse;
    } else if (st.st_uid != ::geteuid()) {
        *why = MainMsg::sReuseKeyNotOwned.toString();
        found = Found::Refuse;
    } else if ((st.st_mode & 07777) != 0600) {
        *why = MainMsg::sReuseKeyBadMode.toString();
        found = Found::Replace;
    } else if (st.st_size != kKeySize) {
        *why = MainMsg::sReuseKeyBadSize.toString();
        found = Found::Replace;
    } else {
        key->resize(kKeySize);
        qsizetype got = 0;
        // Reads at offset got until all 32 bytes arrive. EINTR retries; an end of file or an error
        // stops the loop, and a short result is replaced.
        while (got < kKeySize) {
            const ssize_t n = ::pread(fd, key->data() + got, kKeySize - got, got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got != kKeySize) {
            key->clear();
            *why = MainMsg::sReuseKeyBadSize.toString();
            found = Found::Replace;
        }
    }
    ::close(fd);
    return found;
}

// 32 bytes from the kernel's random source, or why not.
bool randomBytes(QByteArray* bytes, QString* why)
{
    bytes->resize(kKeySize);
    qsizetype got = 0;
    while (got < kKeySize) {
        const ssize_t n = ::getrandom(bytes->data() + got, static_cast<size_t>(kKeySize - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // getrandom returning 0 is reported as EIO, since errno would say nothing.
        if (n <= 0) {
            *why = Utils::ErrorReason(n < 0 ? errno : EIO);
            return false;
        }
        got += n;
    }
    return true;
}

} // namespace

QString ReuseKeyPath()
{
    return stateFolder() + QStringLiteral("/reuse-key");
}

SaveKey ReuseKey()
{
    SaveKey result;
    const QString path = ReuseKeyPath();
    const QByteArray native = NativeName::toNative(path);
    QString why;
    switch (readKey(native, &result.secret, &why)) {
    case Found::Good:
        return result;
    // On a refusal the secret stays empty and the file is left untouched.
    case Found::Refuse:
        result.refused = why;
        return result;
    case Found::Replace:
        result.replaced = why;
        break;
    case Found::Missing:
        break;
    }
    // A folder of the program's own that only the user enters, when it is made here.
    const QString folder = stateFolder();
    // The parents are made with default modes; the last folder is made 0700. When it already
    // exists, mkdir fails and its mode is left as it is.
    QDir().mkpath(NativeName::folderOf(folder));
    ::mkdir(NativeName::toNative(folder).constData(), 0700);
    QByteArray fresh;
    // On either failure refused holds the reason and the secret stays empty.
    if (!randomBytes(&fresh, &result.refused) || !AtomicFile::writePrivate(path, fresh, &result.refused))
        return result;
    // Read back as any other time: two saves that started together take the one that stayed.
    const Found found = readKey(native, &result.secret, &why);
    // A key that cannot be read back is not used; a file gone after the write gets its own
    // message.
    if (found != Found::Good) {
        result.secret.clear();
        result.refused = found == Found::Missing ? MainMsg::sReuseKeyMissing.toString() : why;
    }
    return result;
}

} // namespace MainFunctions
