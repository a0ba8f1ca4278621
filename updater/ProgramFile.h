#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The download's digest and the replacement of the main program file.
namespace ProgramFile {

// True for a regular file (not a link, a pipe or a device) that belongs to this user and has no other
// name: a download that nobody else can change or keep a hold on.
bool IsOwnPlainFile(const QString& path);

// Reads a download that passes IsOwnPlainFile into bytes, never through a link nor waiting on a pipe.
// What is then checked and installed is these bytes, whatever becomes of the file. On failure, error
// (when given) holds the reason in French.
bool ReadDownload(const QString& path, QByteArray* bytes, QString* error = nullptr);

// The MD5 digest of bytes as 32 upper-case hexadecimal digits, and its comparison without regard to case.
QString BytesMD5(QByteArrayView bytes);
bool BytesMatchDigest(QByteArrayView bytes, const QString& expected);

// The MD5 digest of a regular file as 32 upper-case hexadecimal digits; empty when it cannot be read.
QString FileMD5(const QString& path);

// True when the file's digest equals expected, without regard to case.
bool DigestMatches(const QString& path, const QString& expected);

// Puts bytes in place of target, whole or not at all. Target must be an existing regular file (a link is
// followed to the file it names). The new file keeps target's permission bits (the executable bits with
// them); it is written to a temporary name beside the target, flushed, then renamed onto it. On failure
// nothing at target has changed and error (when given) holds the reason in French.
bool InstallProgram(const QByteArray& bytes, const QString& target, QString* error = nullptr);

// ReadDownload then InstallProgram, and the download is removed once installed. The download must pass
// IsOwnPlainFile, so that the installed program never belongs to someone else. On failure the download
// is still there.
bool ReplaceProgram(const QString& download, const QString& target, QString* error = nullptr);

} // namespace ProgramFile
