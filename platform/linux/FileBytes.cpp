#include "FileBytes.h"

#include "util/NativeName.h"
#include "util/RegularFile.h"

#include <sys/stat.h>

namespace Platform {

FileStamp FileStamp::of(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::optional<QByteArray> readWholeFile(const QString& path, QString* reason, FileStamp* stamp)
{
    // Never waits on a FIFO nor reads a huge file whole: a hive is a regular file of bounded size.
    Utils::RegularFile file(NativeName::toNative(path), kMaxHiveBytes);
    if (stamp)
        *stamp = file.isOpen() ? FileStamp::of(file.status()) : FileStamp();
    std::optional<QByteArray> bytes = file.readAll();
    if (!bytes)
        *reason = file.reason();
    return bytes;
}

} // namespace Platform
