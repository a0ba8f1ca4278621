#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Small file-system routines of the engine that say why they failed.
namespace MainFunctions {

// Creates a folder with every missing parent. On failure reason says why, in French.
bool makePath(const QString& path, QString* reason);

// An error line with its reason in parentheses, or alone when there is none.
QString withReason(const QString& text, const QString& reason);

// The reason in a failed registry tool's error text: its last line without "ERREUR : " and the final stop.
QString toolReason(const QString& errorOutput);

// The names in the folder dirFd, without "." and "..". Empty, with the errno in error, when it cannot be read.
QList<QByteArray> EntryNames(int dirFd, int* error);

} // namespace MainFunctions
