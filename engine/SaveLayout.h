#pragma once

#include <QDateTime>
#include <QString>

// How the files of a save are named, and the descriptor that ties them together.
namespace MainFunctions {

inline constexpr QStringView kDescriptorExt = u".ini";
inline constexpr QStringView kArchiveExt = u".zip";
inline constexpr QStringView kExportExt = u".reg";

inline constexpr QStringView kSectionDirs = u"Dirs";
inline constexpr QStringView kSectionKeys = u"Keys";
inline constexpr QStringView kSectionGeneral = u"General";
inline constexpr QStringView kEntryName = u"Name";
inline constexpr QStringView kEntryDate = u"Date";

// Whole seconds from 1970-01-01 00:00:00 to the local date and time, both read as plain calendar
// values (no time zone), truncated toward zero; negative before 1970.
qint64 LocalStamp(const QDateTime& localNow);

// The save name with each blank turned into "_", then "-" and the stamp of localNow.
QString BuildBaseName(const QString& saveName, const QDateTime& localNow);

// The base name followed by the item's position in its list.
QString ItemName(const QString& baseName, int index);

// The folder path with the path delimiter added when it lacks one.
QString IncludeTrailingDelimiter(const QString& path);

} // namespace MainFunctions
