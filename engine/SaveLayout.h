#pragma once

#include <QDateTime>
#include <QString>

// How the files of a save are named, and the descriptor that ties them together.
namespace MainFunctions {

inline const QString kDescriptorExt = QStringLiteral(".ini");
inline const QString kArchiveExt = QStringLiteral(".zip");
inline const QString kExportExt = QStringLiteral(".reg");

inline const QString kSectionDirs = QStringLiteral("Dirs");
inline const QString kSectionKeys = QStringLiteral("Keys");
inline const QString kSectionGeneral = QStringLiteral("General");
inline const QString kEntryName = QStringLiteral("Name");
inline const QString kEntryDate = QStringLiteral("Date");
// The Wine prefix whose registry the keys were taken from; absent for Kalpenor's own store.
inline const QString kEntryRegistry = QStringLiteral("Registry");

// Whole seconds from 1970-01-01 00:00:00 to the local date and time, both read as plain calendar
// values (no time zone), truncated toward zero; negative before 1970.
qint64 LocalStamp(const QDateTime& localNow);

// The save name with each blank turned into "_", then "-" and the stamp of localNow.
QString BuildBaseName(const QString& saveName, const QDateTime& localNow);

// True when saveName makes a base name that stays one file name inside the destination and one entry name
// in the descriptor: not empty, without "/", "=", line breaks or NUL, not opening with "[" or ";" (a section
// or a comment to INI readers), and short enough for the longest item name. Otherwise reason says why.
bool CheckSaveName(const QString& saveName, QString* reason);

// True when a descriptor's entry name can name an item of the save's own folder: a plain file name.
bool IsItemName(const QString& entryName);

// The base name followed by the item's position in its list.
QString ItemName(const QString& baseName, int index);

// The folder path with the path delimiter added when it lacks one.
QString IncludeTrailingDelimiter(const QString& path);

} // namespace MainFunctions
