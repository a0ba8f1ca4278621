#pragma once

#include <QString>

namespace MainFunctions {

class SaveList;

// Deletes every file of the folder that belongs to the selected save (its name begins with the save's base
// name, letter case included, as the file system tells them apart), into the trash or for good as
// UseRecycleBin says. Files that belong to another save whose base name merely begins with this one are
// kept. Asks first when confirm is set. True when at least one file belonged to the save; a file that had
// to go and is still there sets WorkFailed.
bool DeleteSelectedSaves(SaveList& list, const QString& FolderText, bool confirm);

// Asks once, then deletes the save of every row. True when the user confirmed.
bool DeleteAllSaves(SaveList& list, const QString& FolderText);

} // namespace MainFunctions
