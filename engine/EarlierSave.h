#pragma once

#include <QString>

namespace MainFunctions {

// The archive that a save of Folder into DestFolder can take unchanged files from: Folder's archive in the
// newest save named SaveName whose descriptor lists Folder, failing that in the newest save of any name that
// lists it ("newest" as the pruning of old saves decides it). A descriptor lists Folder under the same text,
// trailing delimiter included, or under another path of the same existing folder (device and inode). The save
// whose base name is ExcludedBaseName, the one being made, is never one. An entry that is no plain item name,
// or whose archive is missing or no regular file (a link, a pipe...), is passed over for the next older save.
// Empty when no save gives one.
QString EarlierArchive(const QString& DestFolder, const QString& SaveName, const QString& Folder,
                       const QString& ExcludedBaseName);

} // namespace MainFunctions
