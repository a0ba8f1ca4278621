#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// File names as the system holds them: bytes, most often UTF-8 but not always. Qt's own conversions
// (QFile::encodeName and decodeName, and with them QDir, QFileInfo and QFile on text paths) turn every
// byte that is not UTF-8 into U+FFFD, and the name can no longer be found. Here the bytes travel as text
// without loss: valid UTF-8 is decoded as usual, and each byte of an invalid sequence becomes the lone
// low surrogate U+DC80 + (byte - 0x80), which valid text never holds. Such text must meet the file
// system only through toNative(), and be shown only through display().
namespace NativeName {

// The text of a name or path; never fails. Valid UTF-8 gives exactly what QString::fromUtf8 gives.
QString fromNative(QByteArrayView bytes);

// The bytes of text made by fromNative(), exactly. Text without escaped bytes gives exactly what
// QString::toUtf8 gives.
QByteArray toNative(QStringView text);

// True when text holds bytes that are not UTF-8.
bool hasRawBytes(QStringView text);

// The text for people: each byte that is not UTF-8 shown as U+FFFD.
QString display(QStringView text);

// The folder part of a path, by its text alone: "." for a bare name, "/" for a name at the root.
QString folderOf(const QString& path);

// True when path names a folder, a link to a folder included.
bool isDir(const QString& path);

// The absolute path without links, "." or ".."; empty when path does not exist.
QString canonicalPath(const QString& path);

// The real path behind one that went through Qt's lossy decoding (a folder dialog's answer): each
// component that does not exist as it is spelt is looked up in its parent folder among the names that
// decode to it. Nothing when a component has no such name, or more than one.
std::optional<QString> resolveLossy(const QString& path);

} // namespace NativeName
