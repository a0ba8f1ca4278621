#pragma once

#include "util/Prompter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class ZipMaster;

namespace MainFunctions {

// The most files one archive may hold; a folder with more brings up the limit question.
inline constexpr qint64 kFileLimit = 65500;

// Archives each existing folder of FolderList and exports each key of KeyList into DestFolder, then
// writes the descriptor that makes them a save. Reports through the engine's channel; a cancelled run
// deletes what it wrote. Adds the missing trailing delimiter to the entries of FolderList. Does nothing
// when both lists are empty or the callbacks are not registered. Throws FileCreateError when the
// descriptor cannot be written. Returns the descriptor's path when a save was written, else nothing.
// Unless ReuseEarlier is false, each folder's files that have not changed since the previous save of that
// folder in DestFolder (EarlierArchive) are taken from its archive as they stand, as far as that save's
// records carry the user's seal (ReuseKey); without a usable key the log says so and nothing is taken. A
// folder of FolderList that does not exist is skipped without a word, as designed; MissingFolders, when
// given, receives each such entry (with its trailing delimiter), so that the caller can tell a save that
// lacks a folder from a whole one.
QString MakeSave(const QString& SaveName, const QString& DestFolder, QStringList& FolderList, int CompressionLevel,
                 ZipMaster& Zip, const QStringList& KeyList, bool ReuseEarlier = true,
                 QStringList* MissingFolders = nullptr);

// The number of files in Folder and all its sub-folders (links count as files and are not followed);
// 0 for a folder that cannot be listed. Lets events through about once a second.
qint64 CountFiles(const QString& Folder);

// Asks, while Folder holds more than kFileLimit files, whether to retry, skip it or abandon the save.
// Returns the last answer, or MsgButton::None when no question was needed.
Utils::MsgButton CheckFileLimit(const QString& Folder);

// "1 H 2 Min 3 Sec" for an elapsed time, each part only when above 0; empty under one second.
QString FormatElapsedMs(qint64 elapsedMs);
// The time elapsed since start, as FormatElapsedMs writes it.
QString FormatElapsed(const QDateTime& start);

} // namespace MainFunctions
