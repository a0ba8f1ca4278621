#pragma once

#include <QByteArray>
#include <QString>

// Files that must look whole or not at all: descriptors, settings, exports, registry hives.
namespace AtomicFile {

// Writes bytes to path whole or not at all: a new file beside it (so the rename stays on one file
// system), every write checked, flushed to disk, renamed over path, then the folder flushed. The new
// file keeps the permission bits of the file it replaces. On failure nothing at path has changed, the
// temporary file is gone, and error (when given) holds the reason in French.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// As write(), the new file readable and writable by its owner alone (0600) from its first byte, whatever it
// replaces: for secrets.
bool writePrivate(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Flushes a file's data, or a folder's entries, to disk. On failure error holds the reason in French.
bool sync(const QString& path, QString* error = nullptr);

// True for the name of a temporary file that write() makes for target (target + "." + six characters).
bool isTemporaryNameFor(const QString& fileName, const QString& targetName);

} // namespace AtomicFile
