#pragma once

#include <QString>

class ZipMaster;

namespace MainFunctions {

class SaveList;

struct RestoreOptions
{
    bool cleanDirBeforeRestore = false; // empty each destination folder first
    bool eraseFileOnRestore = false;    // overwrite files that exist
    bool cleanKeyBeforeRestore = false; // delete each key before importing it
    bool eraseKeyOnRestore = false;     // import over a key that exists
};

// Stores the four restore options, kept until the next call.
void SetRestoreOptions(bool CleanDirBeforeRestore, bool EraseFileOnRestore, bool CleanKeyBeforeRestore,
                       bool EraseKeyOnRestore);
RestoreOptions CurrentRestoreOptions();

// Puts one key of a save back from its export FileStem + ".reg", as the key options say.
void RestoreKey(const QString& FileStem, const QString& KeyPath);

// Restores the save of the list's selected row from the folder that holds it: every folder archive, then
// every key export. Does nothing without a selected row or registered callbacks. True when the run went
// through to its final report (not cancelled, descriptor found and not empty).
bool RestoreSave(const SaveList& list, const QString& FolderText, ZipMaster& Zip);

} // namespace MainFunctions
