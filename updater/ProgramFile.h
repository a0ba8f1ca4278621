#pragma once

#include <QByteArray>
#include <QString>

// The download's digest and the replacement of the main program file.
namespace ProgramFile {

// True for a regular file (not a link, a pipe or a device) that belongs to this user and has no other
// name: a download that nobody else can change or keep a hold on.
bool IsOwnPlainFile(const QString& path);

// The MD5 digest of a regular file as 32 upper-case hexadecimal digits; empty when it cannot be read.
QString FileMD5(const QString& path);

// True when the file's digest equals expected, without regard to case.
bool DigestMatches(const QString& path, const QString& expected);

// Puts download in place of target, whole or not at all. The download must pass IsOwnPlainFile, so that
// the installed program never belongs to someone else. Target must be an existing regular file (a
// link is followed to the file it names). The new file keeps target's permission bits (the executable
// bits with them). Within one file system the download is renamed onto the target; across file systems
// it is copied to a temporary name beside the target, flushed, then renamed onto it, and the download
// is removed afterwards. On failure nothing at target has changed, the download is still there, and
// error (when given) holds the reason in French.
bool ReplaceProgram(const QString& download, const QString& target, QString* error = nullptr);

} // namespace ProgramFile
