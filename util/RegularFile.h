#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace Utils {

// A file the program reads back (its own records, a hive) that anyone may have replaced by a FIFO, a device,
// a folder or something huge: opened without ever waiting, taken only when it is a regular file of at most
// maxBytes. A link is followed, unless followLinks is false; what it leads to must be such a file.
class RegularFile
{
public:
    // For a file read as a stream, whose size calls for no bound.
    static constexpr qint64 kAnySize = std::numeric_limits<qint64>::max() / 2;

    // nativePath as NativeName::toNative gives it.
    RegularFile(const QByteArray& nativePath, qint64 maxBytes, bool followLinks = true);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // True when nothing stands at the path (then reason() says so too).
    bool missing() const { return m_error == ENOENT; }
    // Why it was refused or could not be read, in French; empty while all is well.
    const QString& reason() const { return m_reason; }
    // What fstat said of the opened file.
    const struct stat& status() const { return m_status; }
    // Hands the descriptor over (to a QFile, say), leaving this closed; -1 when not open.
    int release();
    // The whole content, read from where the descriptor stands; nullopt with reason() on a read error, or when
    // the file grew past maxBytes meanwhile.
    std::optional<QByteArray> readAll();

private:
    int m_fd = -1;
    int m_error = 0;
    qint64 m_maxBytes;
    QString m_reason;
    struct stat m_status = {};
};

// The whole content of the regular file at nativePath when it is at most maxBytes long; nullopt otherwise, with
// why in *reason (when given) and *missing set when there is no such file.
std::optional<QByteArray> ReadBoundedFile(const QByteArray& nativePath, qint64 maxBytes, QString* reason = nullptr,
                                          bool* missing = nullptr);

} // namespace Utils
