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

// Where the next restores put the keys back: Folder, a registry (a Wine prefix or Kalpenor's own store);
// empty, the registry the save records (Kalpenor's own store when it records none). AskWhenGone: whether a
// recorded registry that no longer exists brings the question of restoring into the registry chosen now (the
// window), or refuses the restore (the command line).
void SetRestoreRegistry(const QString& Folder, bool AskWhenGone);

// The registry the keys of a save that records recorded go back into, as SetRestoreRegistry says, asking what
// it asks; false, after saying why, when they have nowhere to go.
bool ChooseRestoreRegistry(const QString& recorded, QString* target);

// Puts one key of a save back from its export FileStem + ".reg", as the key options say.
void RestoreKey(const QString& FileStem, const QString& KeyPath);

// Restores the save of the list's selected row from the folder that holds it: every folder archive, then
// every key export, into the registry the save records (see SetRestoreRegistry). Does nothing without a selected
// row or registered callbacks, nor when the keys have nowhere to go (their registry is gone, or Windows programs
// use it): that is asked or said before anything changes. True when the run went through to its final report
// (not cancelled, descriptor found and not empty).
bool RestoreSave(const SaveList& list, const QString& FolderText, ZipMaster& Zip);

} // namespace MainFunctions
