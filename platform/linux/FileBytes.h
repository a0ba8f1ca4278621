#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

namespace Platform {

// What tells one version of a file from another without reading it: a file rewritten in place changes its
// times and mostly its size, one renamed over it its inode; the change time also catches new permissions.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp of(const struct stat& st);
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A Wine user.reg reaches tens of megabytes; a file ten times larger is no hive anyone uses, and parsing it would
// fill the memory.
inline constexpr qint64 kMaxHiveBytes = qint64(256) << 20;

// The whole content of the regular file at path, at most kMaxHiveBytes long; nullopt when it cannot be read or
// is refused (a FIFO, a folder, too large), with why in French in *reason. *stamp, when given, describes the
// file as it was opened.
std::optional<QByteArray> readWholeFile(const QString& path, QString* reason, FileStamp* stamp = nullptr);

} // namespace Platform
