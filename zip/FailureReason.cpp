#include "FailureReason.h"

#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace FailureReason {

namespace {

// libzip finds no directory both in a file of another kind and in an archive cut short: an archive
// starts with a header signature, which tells the two apart.
QString notAnArchive(const QString& archive)
{
    QFile file;
    const int fd = ::open(NativeName::toNative(archive).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    if (file.isOpen()) {
        const QByteArray start = file.read(2);
        if (start.isEmpty() || start == "PK")
            return MainMsg::sZipReasonDamaged.toString();
    }
    return MainMsg::sZipReasonNotAnArchive.toString();
}

} // namespace

QString fromLibzip(const zip_error_t& error)
{
    const int code = zip_error_code_zip(&error);
    const int system = zip_error_code_system(&error);
    if (zip_error_system_type(&error) == ZIP_ET_SYS && system != 0)
        return fromErrno(system);
    switch (code) {
    case ZIP_ER_NOENT:
        return MainMsg::sZipReasonArchiveNotFound.toString();
    case ZIP_ER_MEMORY:
        return MainMsg::sReasonNoMemory.toString();
    case ZIP_ER_CANCELLED:
        return cancelled();
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
        return MainMsg::sZipReasonDamaged.toString();
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return MainMsg::sZipReasonUnsupported.toString();
    case ZIP_ER_EXISTS:
        return MainMsg::sReasonExists.toString();
    default:
        return MainMsg::Format(MainMsg::sZipReasonLibzip, {code});
    }
}

QString ofOpening(int code, const QString& archive)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code); // takes errno for the codes that come with one
    QString reason;
    if (NativeName::isDir(archive)) // libzip says only that it cannot work on it
        reason = fromErrno(EISDIR);
    else if (code == ZIP_ER_NOZIP)
        reason = notAnArchive(archive);
    else if (code == ZIP_ER_OPEN && zip_error_code_system(&error) == ENOENT)
        reason = MainMsg::sZipReasonArchiveNotFound.toString();
    else
        reason = fromLibzip(error);
    zip_error_fini(&error);
    return reason;
}

QString fromErrno(int error)
{
    return Utils::ErrorReason(error);
}

QString cancelled()
{
    return MainMsg::sZipReasonCancelled.toString();
}

} // namespace FailureReason
