#pragma once

#include <QString>

namespace MainFunctions {

class SaveList;

// Deletes the files of the selected save, into the trash or for good as UseRecycleBin says: its descriptor,
// the archives and exports of its naming (the base name, digits, ".zip" or ".reg" in any case), listed or
// left by a failed item, and the temporary files the program writes beside them. Only files and links (as
// links) go. The base name is matched letter case included, as the file system tells names apart. Files of
// another save whose base name merely begins with this one are kept; anything else that begins with the
// base name is kept and named in the log. Asks first when confirm is set. True when at least one file
// belonged to the save; a file that had to go and is still there sets WorkFailed.
bool DeleteSelectedSaves(SaveList& list, const QString& FolderText, bool confirm);

// Asks once, then deletes the save of every row. True when the user confirmed.
bool DeleteAllSaves(SaveList& list, const QString& FolderText);

} // namespace MainFunctions
